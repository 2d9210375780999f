// The home page as the main window embeds it: the provider over the archive
// built into the program, the browser that shows "kelm://today", and the
// page's commands (run a recent query, clear the list, dismiss a notice).
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/homepage/home_data.h"
#include "app/homepage/kelm_query.h"
#include "app/homepage/start_provider.h"
#include "app/homepage/web_browser_host.h"

class QWebEngineProfile;

namespace kelm {

constexpr const char kHomeArchiveResource[] = ":/KELM_HOME_RESOURCES";
constexpr const char kNoticesFile[] = "notices.xml";

// Writes a downloaded notices file into the user data folder, whole or not at
// all. A body that is not a notices file is not written (the notices kept
// stay); false with the reason in *error.
bool StoreNoticesFile(const std::string& body, std::string* error = nullptr);

// Marks a notice dismissed: an empty string value named by its id under the
// program's "NOTICES" key, which the page's notices then leave out.
void DismissNotice(const std::string& id);

// The reader over the archive built into the program; null when missing.
std::unique_ptr<TResourceFileReader> OpenHomeResources();

struct HomeIndex {
  std::string name;
  int64_t count = 0;
  double last_update = -1;  // day count, -1 never
  std::string problem;      // why the last update did not update it; empty: it did
};

struct HomePageData {
  std::vector<HomeIndex> indexes;
  int64_t query_count = 0;
  bool getting_started = false;
  std::string notices_file;  // empty: none
};

// Fills a page's document in the program's order: indexes, the recent
// queries, the notices (dismissed ones left out).
void FillHomeData(xmlDocPtr doc, const HomePageData& data, TRecentQueries& recent, const QDateTime& now);

class THomePage {
 public:
  // recent stays the caller's and outlives the page.
  THomePage(TRecentQueries& recent, QWidget* parent);
  ~THomePage();

  TWebBrowserEx* view() const { return view_; }
  TStartProvider& provider() { return provider_; }
  void Navigate();  // loads kelm://today
  void Reload();

  // What the page shows; asked at every page build.
  std::function<HomePageData()> OnGetData;
  // A recent query's link was clicked.
  std::function<void(TKELMemailQuery&)> OnRunQuery;

  // The page's command, run after its request has been answered.
  void RunAction(const std::string& action, const std::vector<std::string>& params);

 private:
  TRecentQueries& recent_;
  TStartProvider provider_;
  QWebEngineProfile* profile_;
  QPointer<TWebBrowserEx> view_;
};

}  // namespace kelm
