// The XML document the home page's template transforms:
//   kelm (today, querycount, gettingstarted)
//     indexes/index (name, date, count, problem when its last update failed)
//     queries/query (query, id, count, type, index) with attribute (name, value)
//     notices/notice (title, id, description, date, url, xmldate)
// Texts go in as attribute values; the template writes them escaped.
#pragma once

#include <libxml/tree.h>

#include <QDateTime>
#include <string>

#include "app/homepage/kelm_query.h"

namespace kelm {

// "Today", "Yesterday", "3 Days", "Last Week", "2 Weeks" or the short date.
std::string RelativeDateText(const QDateTime& date, const QDateTime& now);
// "YYYY-MM-DD[T...]" as midnight UTC of that day in local time; an invalid
// date gives now; false when a part is not a number.
bool ParseNoticeDate(const std::string& text, QDateTime* result);

constexpr int kHomeGettingStarted = 1;

class TKELMEmailHomeData {
 public:
  // Adds the root "kelm" to document (which keeps owning it).
  TKELMEmailHomeData(xmlDocPtr document, int flags, int64_t query_count, QDateTime now = QDateTime::currentDateTime());
  ~TKELMEmailHomeData();
  TKELMEmailHomeData(const TKELMEmailHomeData&) = delete;
  TKELMEmailHomeData& operator=(const TKELMEmailHomeData&) = delete;

  // The key of dismissed notices (relative to the user root), made when missing.
  void OpenDismissedKey(const std::string& path);
  // date: the last update as a day count since 1899-12-30, -1 for never.
  // A negative count: never built (shown as such, dated "Never").
  // problem: why its last update did not update it (attribute "problem").
  void AddIndex(const std::string& name, int64_t count, double date, const std::string& problem = "");
  void AddQuery(TKELMemailQuery& query);
  void AddNotice(const std::string& title, const std::string& id, const std::string& url,
                 const std::string& description, const QDateTime& date);
  void LoadNoticesFile(const std::string& file_name);
  // False (and no notice added) when the text is not a well-formed notices file.
  bool LoadNotices(const std::string& xml);

  static xmlNodePtr FindChild(const char* name, xmlNodePtr node);
  static xmlNodePtr FindOrAddChild(const char* name, xmlNodePtr node);
  xmlNodePtr root() const { return root_; }

 private:
  xmlDocPtr doc_;
  xmlNodePtr root_;
  QDateTime now_;
  std::string dismissed_key_;
  bool dismissed_open_ = false;
};

// Day counts since 1899-12-30 and local date-times.
QDateTime FromDayCount(double days);
double ToDayCount(const QDateTime& t);

}  // namespace kelm
