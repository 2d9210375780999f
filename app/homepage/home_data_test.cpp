/*
 * Builds small home page trees and reads their attributes back through Attr. Doc is declared
 * before the home data object in each test, so the tree is freed last. Expected counts and short
 * dates are made with QLocale, as the code makes them, so they do not depend on one locale's
 * format. TzGuard switches the time zone for the tests of notice dates.
 */
#include "app/homepage/home_data.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <ctime>

#include "platform/registry/registry.h"

namespace kelm {
namespace {

// A missing attribute reads as empty text, so a comparison with "" also passes when the attribute
// is absent.
std::string Attr(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetProp(n, BAD_CAST name);
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

struct Doc {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  ~Doc() { xmlFreeDoc(doc); }
};

// Sets a time zone for one scope; tzset makes the C library take up the changed variable. On
// leaving, the zone becomes UTC, not the one that was set before.
struct TzGuard {
  explicit TzGuard(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TzGuard() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST(HomeData, RelativeDates) {
  // With now at 08:00 and the dates at midnight, each distance has a third of a day on top, which
  // is cut off: 12 March is 8.33 days back, 28 February 20.33, and 20 / 7 gives 2 weeks.
  const QDateTime now(QDate(2026, 3, 20), QTime(8, 0));
  const struct { QDateTime date; const char* want; } kCases[] = {
      {QDateTime(QDate(2026, 3, 20), QTime(0, 0)), "Today"},
      {QDateTime(QDate(2026, 3, 19), QTime(0, 0)), "Yesterday"},
      {QDateTime(QDate(2026, 3, 17), QTime(0, 0)), "3 Days"},
      {QDateTime(QDate(2026, 3, 12), QTime(0, 0)), "Last Week"},
      {QDateTime(QDate(2026, 2, 28), QTime(0, 0)), "2 Weeks"},
  };
  for (const auto& c : kCases) EXPECT_EQ(RelativeDateText(c.date, now), c.want) << c.want;
  // 442 days back, beyond the 30 that are still put in words.
  EXPECT_EQ(RelativeDateText(QDateTime(QDate(2025, 1, 2), QTime(0, 0)), now),
            QLocale().toString(QDate(2025, 1, 2), QLocale::ShortFormat).toStdString());
}

TEST(HomeData, IndexDatesCountFromMidnight) {
  Doc d;
  const QDateTime now(QDate(2026, 3, 20), QTime(8, 0));
  TKELMEmailHomeData home(d.doc, 0, 1234567, now);
  // Only nine hours before now; "Yesterday" comes out because AddIndex counts from midnight.
  home.AddIndex("Outlook Emails", 12345, ToDayCount(QDateTime(QDate(2026, 3, 19), QTime(23, 0))));
  home.AddIndex("Outlook Express Emails", 0, -1);
  home.AddIndex("Old", 1, ToDayCount(QDateTime(QDate(2026, 2, 28), QTime(12, 0))));
  // The negative count outweighs the date: although dated now, the index must read "Never".
  home.AddIndex("Never built", -1, ToDayCount(now));
  home.AddIndex("Store gone", 2500, ToDayCount(now), "Not updated: its mail store cannot be read");
  xmlNodePtr indexes = TKELMEmailHomeData::FindChild("indexes", home.root());
  ASSERT_TRUE(indexes);
  // The tree was built without text nodes between the elements, so each next is the following
  // index in the order added.
  xmlNodePtr i = indexes->children;
  EXPECT_EQ(Attr(i, "date"), "Yesterday");
  EXPECT_EQ(Attr(i, "count"), QLocale().toString(12345).toStdString());
  EXPECT_EQ(Attr(i->next, "date"), "Never");
  EXPECT_EQ(Attr(i->next->next, "date"), "2 Weeks");
  EXPECT_EQ(Attr(i->next->next->next, "date"), "Never");
  EXPECT_EQ(Attr(i->next->next->next, "count"), "Not indexed yet");
  // Only an index whose last update failed is marked.
  EXPECT_EQ(Attr(i, "problem"), "");
  EXPECT_EQ(Attr(i->next->next->next->next, "problem"), "Not updated: its mail store cannot be read");
  EXPECT_EQ(Attr(i->next->next->next->next, "count"), QLocale().toString(2500).toStdString());
  EXPECT_EQ(Attr(home.root(), "querycount"), QLocale().toString(1234567).toStdString());
  EXPECT_EQ(Attr(home.root(), "gettingstarted"), "");
}

TEST(HomeData, QueryAttributes) {
  Doc d;
  TKELMEmailHomeData home(d.doc, kHomeGettingStarted, 0);
  EXPECT_EQ(Attr(home.root(), "gettingstarted"), "true");
  TKELMemailQuery q;
  // One byte, F1, stands for the ñ here; the attribute must hold it as UTF-8.
  q.SetSlot(qsTo, "Mu\xF1oz");  // engine text
  q.SetSlot(qsSubject, "budget");
  q.SetAdvanced(true);
  q.SetDated(true);
  q.SetSearchType(TKELMSearchType::stCommand);
  q.SetDocumentCount(4321);
  q.GetFilter().start_date = ToDayCount(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
  q.GetFilter().end_date = ToDayCount(QDateTime(QDate(2026, 1, 2), QTime(0, 0)));
  q.IndexCaption = "Outlook Emails";
  home.AddQuery(q);
  xmlNodePtr e = TKELMEmailHomeData::FindChild("queries", home.root())->children;
  EXPECT_EQ(Attr(e, "query"), "Advanced search");  // its fields follow as attributes
  EXPECT_EQ(Attr(e, "id"), q.Id());
  EXPECT_EQ(Attr(e, "type"), "KELM Style");
  EXPECT_EQ(Attr(e, "index"), "Outlook Emails");
  std::vector<std::pair<std::string, std::string>> attrs;
  // From was not set, so To, Subject and Date must be the whole list, in this order.
  for (xmlNodePtr a = e->children; a; a = a->next) attrs.emplace_back(Attr(a, "name"), Attr(a, "value"));
  const std::string range = QLocale().toString(QDate(2026, 1, 1), QLocale::ShortFormat).toStdString() + " to " +
                            QLocale().toString(QDate(2026, 1, 2), QLocale::ShortFormat).toStdString();
  EXPECT_EQ(attrs, (std::vector<std::pair<std::string, std::string>>{{"To", "Muñoz"}, {"Subject", "budget"}, {"Date", range}}));
  TKELMemailQuery plain;
  // The literal is split after \xDF because the "e" is a hex digit and would be read as part of
  // the escape.
  plain.SetSlot(qsQuery, "Gr\xF6\xDF" "e na\xEFve");
  home.AddQuery(plain);
  EXPECT_EQ(Attr(e->next, "query"), "Größe naïve");
}

TEST(HomeData, NoticeDatesInLocalTime) {
  QDateTime t;
  {
    TzGuard tz("Asia/Tokyo");
    ASSERT_TRUE(ParseNoticeDate("2005-01-31T10-00-00", &t));
    // Midnight UTC is 09:00 in Tokyo, still the same day.
    EXPECT_EQ(t.date(), QDate(2005, 1, 31));
  }
  {
    TzGuard tz("America/New_York");
    ASSERT_TRUE(ParseNoticeDate("2005-01-31T10-00-00", &t));
    // Midnight UTC is 19:00 of the day before in New York. Had the 10:00 in the text counted, the
    // date would be the 31st.
    EXPECT_EQ(t.date(), QDate(2005, 1, 30));
  }
  // Taken before the call, as a lower bound for the current time that a date without a day gives.
  const QDateTime before = QDateTime::currentDateTime();
  ASSERT_TRUE(ParseNoticeDate("2005-01", &t));
  EXPECT_GE(t, before);
  EXPECT_FALSE(ParseNoticeDate("2005-xx-01", &t));
}

TEST(HomeData, NoticesSkipDismissedAndBadOnes) {
  plat::RegKey key;
  ASSERT_EQ(key.Create(plat::RegRoot::kCurrentUser, "Software\\Test\\NOTICES"), plat::kRegOk);
  // The value's name is the id of the notice to hide; it must be there before the notices are
  // loaded.
  ASSERT_EQ(key.WriteDword("n2", 1), plat::kRegOk);
  Doc d;
  TKELMEmailHomeData home(d.doc, 0, 0);
  home.OpenDismissedKey("Software\\Test\\NOTICES");
  ASSERT_TRUE(home.LoadNotices(R"(<?xml version="1.0"?>
    <kelm><notices>
      <notice id="n1" title="New &lt;b&gt;release" date="2005-01-31" url="https://example.org/r" description="d1"/>
      <notice id="n2" title="dismissed" date="2005-02-01"/>
      <other id="n3" title="short date" date="2005-02"/>
      <notice id="n4" title="bad date" date="20xx-01-01"/>
    </notices></kelm>)"));
  // Of the four entries n1 and n3 remain: n2 is dismissed, and the year of n4 is not a number.
  xmlNodePtr n = TKELMEmailHomeData::FindChild("notices", home.root())->children;
  ASSERT_TRUE(n);
  EXPECT_EQ(Attr(n, "title"), "New <b>release");
  EXPECT_EQ(Attr(n, "date"), "31 January 2005");
  EXPECT_EQ(Attr(n, "xmldate"), "2005-01-31T00-00-00");
  ASSERT_TRUE(n->next);
  EXPECT_EQ(Attr(n->next, "id"), "n3");  // any element name; a short date is now
  EXPECT_FALSE(n->next->next);
  // Each fails for its own reason: empty text, unclosed tags, another root element, and a "kelm"
  // root without a notices list.
  for (const char* bad : {"", "<kelm><notices>", "<other/>", "<!DOCTYPE x SYSTEM \"http://127.0.0.1:1/x\"><kelm/>"})
    EXPECT_FALSE(home.LoadNotices(bad)) << bad;
}

}  // namespace
}  // namespace kelm
