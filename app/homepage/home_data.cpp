/*
 * Builds the XML tree behind the home page. The constructor puts the root into the caller's
 * document, and the Add methods hang entries under group elements made on first use, so a group
 * nobody fills is absent. Notices run from LoadNoticesFile through LoadNotices and ParseNoticeDate
 * to AddNotice. OpenDismissedKey has to come before them, as notices added earlier are not
 * filtered afterwards. Dates of indexes and filters arrive as day counts and pass through
 * FromDayCount.
 */
#include "app/homepage/home_data.h"

#include <libxml/parser.h>

#include <QFile>
#include <QLocale>
#include <QTimeZone>
#include <cmath>

#include "app/components/engine_text.h"
#include "platform/registry/registry.h"

namespace kelm {
namespace {

const QDateTime kDayZero(QDate(1899, 12, 30), QTime(0, 0));

// libxml2 takes UTF-8 only: anything else (mail in a legacy charset) is
// replaced, never passed through.
std::string Utf8(const std::string& text) { return QString::fromUtf8(text).toStdString(); }

void SetAttr(xmlNodePtr node, const char* name, const std::string& value) {
  xmlSetProp(node, BAD_CAST name, BAD_CAST Utf8(value).c_str());
}

std::string Thousands(int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)).toStdString(); }

std::string ShortDate(const QDate& d) { return QLocale().toString(d, QLocale::ShortFormat).toStdString(); }

std::string Attr(xmlNodePtr node, const char* name) {
  xmlChar* v = xmlGetProp(node, BAD_CAST name);
  if (!v) return {};  // a missing attribute reads as empty text
  // xmlGetProp hands over a copy that must be freed here, so the text is taken into a string
  // first.
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

}  // namespace

QDateTime FromDayCount(double days) {
  // floor keeps the fraction from going negative: 2.75 is 1 January 1900 at 18:00, and -0.25 is
  // day -1 plus 0.75, 29 December 1899 at 18:00.
  const double whole = std::floor(days);
  return kDayZero.addDays(static_cast<qint64>(whole)).addMSecs(static_cast<qint64>(std::llround((days - whole) * 86400000.0)));
}

double ToDayCount(const QDateTime& t) {
  const QDateTime local = t.toLocalTime();
  // Counts calendar days and adds the time on the clock, so a day of 23 or 25 hours still counts
  // as one.
  return static_cast<double>(kDayZero.date().daysTo(local.date())) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

std::string RelativeDateText(const QDateTime& date, const QDateTime& now) {
  // Measures spans of 24 hours, not changes of date: 23:00 yesterday seen at 08:00 today is 0.375
  // and would read "Today". Callers who want calendar days pass midnight, as AddIndex does.
  const double diff = std::fabs(ToDayCount(now) - ToDayCount(date));
  const auto d = static_cast<int64_t>(diff);
  if (d == 0) return "Today";
  if (d == 1) return "Yesterday";
  if (d <= 6) return std::to_string(d) + " Days";
  if (d <= 13) return "Last Week";
  // Here d is 14 to 30, so the division gives 2, 3 or 4 weeks.
  if (d <= 30) return std::to_string(d / 7) + " Weeks";
  return ShortDate(date.date());
}

bool ParseNoticeDate(const std::string& text, QDateTime* result) {
  std::string parts[3];
  size_t count = 0, from = 0;
  while (count < 3) {
    size_t to = text.find('-', from);
    std::string part = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
    // In "2005-01-31T10-00-00" the third part runs to the next hyphen, "31T10", and is cut to
    // "31". Without a "T", find gives npos and the part stays whole.
    if (count == 2) part = part.substr(0, part.find('T'));
    parts[count++] = part;
    if (to == std::string::npos) break;
    from = to + 1;
  }
  int numbers[3] = {0, 0, 0};
  for (size_t i = 0; i < count; ++i) {
    bool ok = false;
    numbers[i] = QString::fromStdString(parts[i]).trimmed().toInt(&ok);
    // An empty part is no number either, so empty text, as from a missing attribute, is refused
    // here.
    if (!ok) return false;
  }
  const QDate day(numbers[0], numbers[1], numbers[2]);
  // "2005-01" lacks a day and "2005-02-30" names none that exists; both count as success with the
  // current time.
  if (count < 3 || !day.isValid()) {
    *result = QDateTime::currentDateTime();
    return true;
  }
  *result = QDateTime(day, QTime(0, 0), QTimeZone::utc()).toLocalTime();
  return true;
}

TKELMEmailHomeData::TKELMEmailHomeData(xmlDocPtr document, int flags, int64_t query_count, QDateTime now)
    : doc_(document), now_(std::move(now)) {
  root_ = xmlNewDocNode(doc_, nullptr, BAD_CAST "kelm", nullptr);
  xmlDocSetRootElement(doc_, root_);
  SetAttr(root_, "today", QLocale().toString(now_.date(), QLocale::LongFormat).toStdString());
  SetAttr(root_, "querycount", Thousands(query_count));
  if (flags & kHomeGettingStarted) SetAttr(root_, "gettingstarted", "true");
}

// Nothing to free: the nodes belong to the caller's document, which must live as long as this
// object is used.
TKELMEmailHomeData::~TKELMEmailHomeData() = default;

void TKELMEmailHomeData::OpenDismissedKey(const std::string& path) {
  // Cleared first, so a failed Create turns the filter off even when an earlier call had
  // succeeded.
  dismissed_open_ = false;
  plat::RegKey key;
  if (key.Create(plat::RegRoot::kCurrentUser, path) == plat::kRegOk) {
    dismissed_key_ = path;
    dismissed_open_ = true;
  }
}

// Looks at direct children only and passes over text nodes, such as the line breaks in a notices
// file.
xmlNodePtr TKELMEmailHomeData::FindChild(const char* name, xmlNodePtr node) {
  for (xmlNodePtr c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST name) == 0) return c;
  return nullptr;
}

xmlNodePtr TKELMEmailHomeData::FindOrAddChild(const char* name, xmlNodePtr node) {
  if (xmlNodePtr c = FindChild(name, node)) return c;
  return xmlNewChild(node, nullptr, BAD_CAST name, nullptr);
}

void TKELMEmailHomeData::AddIndex(const std::string& name, int64_t count, double date, const std::string& problem) {
  xmlNodePtr index = xmlNewChild(FindOrAddChild("indexes", root_), nullptr, BAD_CAST "index", nullptr);
  SetAttr(index, "name", name);
  // The time of day is cut off first: an update at 23:00 yesterday counts from that day's
  // midnight, 1.33 days before 08:00 today, and so reads "Yesterday".
  SetAttr(index, "date", date == -1 || count < 0 ? "Never" : RelativeDateText(QDateTime(FromDayCount(date).date(), QTime(0, 0)), now_));
  // A negative count: the index was never built, which 0 messages would hide.
  SetAttr(index, "count", count < 0 ? "Not indexed yet" : Thousands(count));
  if (!problem.empty()) SetAttr(index, "problem", problem);
}

void TKELMEmailHomeData::AddQuery(TKELMemailQuery& query) {
  xmlNodePtr q = xmlNewChild(FindOrAddChild("queries", root_), nullptr, BAD_CAST "query", nullptr);
  // A query's fields are engine text; the page is UTF-8.
  auto shown = [](const std::string& engine_text) { return FromEngineText(engine_text).toStdString(); };
  const std::string text = shown(query.GetSlot(qsQuery));
  // A search of the advanced fields alone: its fields follow as attributes.
  SetAttr(q, "query", text.empty() ? "Advanced search" : text);
  SetAttr(q, "id", query.Id());
  SetAttr(q, "count", Thousands(query.DocumentCount()));
  SetAttr(q, "type", SearchTypeCaption(query.SearchType()));
  SetAttr(q, "index", query.IndexCaption);
  auto add_attribute = [q](const std::string& name, const std::string& value) {
    xmlNodePtr a = xmlNewChild(q, nullptr, BAD_CAST "attribute", nullptr);
    SetAttr(a, "name", name);
    SetAttr(a, "value", value);
  };
  // Fields left empty get no attribute element; the others keep the order To, From, Subject, with
  // the date range after them.
  if (query.Advanced()) {
    const struct { const char* name; int slot; } kFields[] = {{"To", qsTo}, {"From", qsFrom}, {"Subject", qsSubject}};
    for (const auto& f : kFields)
      if (!query.GetSlot(f.slot).empty()) add_attribute(f.name, shown(query.GetSlot(f.slot)));
  }
  if (query.Dated()) {
    TKELMFilter& filter = query.GetFilter();
    add_attribute("Date", ShortDate(FromDayCount(filter.start_date).date()) + " to " +
                              ShortDate(FromDayCount(filter.end_date).date()));
  }
}

void TKELMEmailHomeData::AddNotice(const std::string& title, const std::string& id, const std::string& url,
                                   const std::string& description, const QDateTime& date) {
  // A dismissed notice is a value named by the notice's id; what the value holds does not matter.
  // The key is opened anew for each notice, and if that fails the notice is shown.
  if (dismissed_open_) {
    plat::RegKey key;
    if (key.Open(plat::RegRoot::kCurrentUser, dismissed_key_, plat::kRegRead) == plat::kRegOk && key.ValueExists(id))
      return;
  }
  xmlNodePtr n = xmlNewChild(FindOrAddChild("notices", root_), nullptr, BAD_CAST "notice", nullptr);
  SetAttr(n, "title", title);
  SetAttr(n, "id", id);
  SetAttr(n, "description", description);
  SetAttr(n, "date", QLocale().toString(date.date(), "dd MMMM yyyy").toStdString());
  SetAttr(n, "url", url);
  // Hyphens also part the hours, minutes and seconds, as in 2005-01-31T00-00-00.
  SetAttr(n, "xmldate", date.toString("yyyy-MM-dd'T'HH-mm-ss").toStdString());
}

void TKELMEmailHomeData::LoadNoticesFile(const std::string& file_name) {
  QFile f(QString::fromStdString(file_name));
  // A missing or unreadable file just means no notices.
  if (!f.exists() || !f.open(QIODevice::ReadOnly)) return;
  // The notices come from the network: a file far larger than any notices
  // list is not read.
  constexpr qint64 kMaxNotices = 1 << 20;
  // 1 << 20 is 1,048,576 bytes, which also keeps the size well within the int that LoadNotices
  // passes to the parser.
  if (f.size() > kMaxNotices) return;
  LoadNotices(f.readAll().toStdString());
}

bool TKELMEmailHomeData::LoadNotices(const std::string& xml) {
  // No network, no entity expansion, no external DTD: the file is data only.
  xmlDocPtr file = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "notices.xml", nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // Text that cannot be parsed ends here, before the page's own tree is touched.
  if (!file) return false;
  xmlNodePtr root = xmlDocGetRootElement(file);
  xmlNodePtr list = (root && xmlStrcmp(root->name, BAD_CAST "kelm") == 0) ? FindChild("notices", root) : nullptr;
  if (list) {
    // Made even if no notice is then added, so a true result comes with a "notices" element in the
    // tree.
    FindOrAddChild("notices", root_);
    for (xmlNodePtr c = list->children; c; c = c->next) {
      // Elements of any name count as notices; only text and comments are skipped.
      if (c->type != XML_ELEMENT_NODE) continue;
      QDateTime date;
      // A notice whose date is not a date is left out; the others still show.
      if (!ParseNoticeDate(Attr(c, "date"), &date)) continue;
      AddNotice(Attr(c, "title"), Attr(c, "id"), Attr(c, "url"), Attr(c, "description"), date);
    }
  }
  // Attr has copied the values out, so nothing in the page's tree points into the parsed file.
  xmlFreeDoc(file);
  return list != nullptr;
}

}  // namespace kelm
