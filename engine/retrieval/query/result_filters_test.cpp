/*
 * Checks the document filters, the cap and the authorisation filter on a small in-memory result.
 * The fixture adds five documents with chosen paths and times and a result of six references;
 * tests then store a filter block or call a filter directly and compare the documents left in the
 * current list. The authorisation tests build on the same fixture and replace the outside module
 * with local functions that count calls and record their arguments.
 */
#include "engine/retrieval/query/result_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dos_date.h"
#include "engine/core/config/option_keywords.h"
#include "engine/retrieval/results/query_result_block.h"
#include "tests/support/result_fixture.h"

namespace kelm {
namespace {

using test::AddDoc;

// Packs a date and time the way document records hold them. The time is given in some cases to
// show that the filters compare days only.
int32_t Stamp(int y, int m, int d, int h = 0, int mi = 0) {
  TDosDateTime t;
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint16_t>(m);
  t.day = static_cast<uint16_t>(d);
  t.hour = static_cast<uint16_t>(h);
  t.minute = static_cast<uint16_t>(mi);
  return Dos_Pack_Time(t);
}

// A caller's filter block. It starts zeroed, which means four empty texts and two dates of year 0,
// so an untouched block is an inactive filter.
struct Block {
  uint8_t bytes[kFilterBlockSize] = {};
  // The terminating NUL is copied too, as Block_Text reads up to it. A text therefore has to be
  // shorter than its field.
  void Text(int offset, const std::string& s) { std::memcpy(bytes + offset, s.c_str(), s.size() + 1); }
  void Date(int offset, int16_t y, int16_t m, int16_t d) {
    std::memcpy(bytes + offset, &y, 2);
    std::memcpy(bytes + offset + 2, &m, 2);
    std::memcpy(bytes + offset + 4, &d, 2);
  }
  int16_t I16(int offset) const {
    int16_t v;
    std::memcpy(&v, bytes + offset, 2);
    return v;
  }
  // Takes the full width without stopping at a NUL, so the comparison also covers the blank
  // padding.
  std::string Field(int offset) const { return std::string(reinterpret_cast<const char*>(bytes + offset), 100); }
};

// The form in which a text is read back: blanks up to 100 characters, no terminator.
std::string Padded(std::string s) {
  s.resize(100, ' ');
  return s;
}

class ResultFilters : public test::ResultTest {
 protected:
  void SetUp() override {
    ResultTest::SetUp();
    // Documents 8 and 7 lie on either side of midnight at the turn of 2000, close in time but on
    // different days, which makes the date bounds exact to test.
    AddDoc({8, "C:\\MAIL\\REPORT.DOC", "", 0, Stamp(2000, 1, 1, 23, 30)});
    AddDoc({7, "C:\\ARCHIVE\\notes.txt", "", 0, Stamp(1999, 12, 31, 23, 58)});
    AddDoc({6, "C:\\TEMP\\DATA.XLS", "", 0, Stamp(2000, 6, 1)});
    // An archive member and a mail item follow, whose names are not simply the last part of their
    // paths.
    AddDoc({5, "C:\\DOCS\\ARCH.ZIP(NOTES.TXT)", "", 0, Stamp(2001, 1, 1)});
    AddDoc({4, "MAPI: Inbox\\Lunch plans [12] (x)", "", 0, Stamp(2002, 1, 1)});
    // Document 7 has two references, so six references stand for five documents and whole-document
    // copying can be seen.
    SetResult({{8, 1, 1}, {7, 2, 1}, {7, 1, 1}, {6, 1, 1}, {5, 1, 1}, {4, 1, 1}});
  }

  std::vector<int32_t> Docs() {
    std::vector<int32_t> out;
    const TRlist& l = CurrentRlist();
    for (int32_t i = 1; i <= l.count; ++i) {
      const int32_t d = Rlist_Entry(l, i).document;
      // Collapses only neighbouring references, so a document whose references were split apart
      // would appear twice and fail the comparison.
      if (out.empty() || out.back() != d) out.push_back(d);
    }
    return out;
  }

  // Stores a result-list filter (mode 0x11) and returns the QRB.
  TQRB ApplyResultFilter(Block& b) {
    TQRB q{};
    // A marker value: the filter must not write this field, and the table test checks that it
    // survives.
    q.subfind_documents = 77;
    Dfilter_Api_FileName_Filter(0x11, b.bytes, &q);
    return q;
  }
};

// One criterion set and the documents it should leave, in list order. A year of 0 means that the
// bound is not set.
struct MatchCase {
  const char* name;
  int offset;  // text field, or -1 for dates only
  const char* text;
  int16_t after_y, after_m, after_d, before_y, before_m, before_d;
  std::vector<int32_t> kept;
};

// The cases share one fixture, so each one also relies on the filter starting again from the full
// result. In the date range 2 January 2000 to 31 December 2001, document 8 misses by one day and
// document 4 by one day at the other end, leaving 6 and 5.
TEST_F(ResultFilters, EachCriterionKeepsTheDocumentsItShould) {
  const MatchCase cases[] = {
      {"path contains either", kFilterBlockPathContains, "\\mail\\;\\ARCHIVE\\", 0, 0, 0, 0, 0, 0, {8, 7}},
      {"path omits", kFilterBlockPathOmits, "TEMP", 0, 0, 0, 0, 0, 0, {8, 7, 5, 4}},
      {"name like", kFilterBlockNameLike, "*.DOC;*.TXT", 0, 0, 0, 0, 0, 0, {8, 7, 5}},
      {"name unlike", kFilterBlockNameUnlike, "*.DOC;*.TXT", 0, 0, 0, 0, 0, 0, {6, 4}},
      {"mail item name", kFilterBlockNameLike, "MAPI: INBOX\\LUNCH*", 0, 0, 0, 0, 0, 0, {4}},
      {"dated after, any time of the day", -1, "", 2000, 1, 1, 0, 0, 0, {8, 6, 5, 4}},
      {"dated before, inclusive", -1, "", 0, 0, 0, 2000, 1, 1, {8, 7}},
      {"a date range", -1, "", 2000, 1, 2, 2001, 12, 31, {6, 5}},
  };
  for (const MatchCase& c : cases) {
    Block b;
    if (c.offset >= 0) b.Text(c.offset, c.text);
    b.Date(kFilterBlockDatedAfter, c.after_y, c.after_m, c.after_d);
    b.Date(kFilterBlockDatedBefore, c.before_y, c.before_m, c.before_d);
    const TQRB q = ApplyResultFilter(b);
    EXPECT_EQ(Docs(), c.kept) << c.name;
    EXPECT_EQ(q.documents, static_cast<int32_t>(c.kept.size())) << c.name;
    EXPECT_EQ(q.references, CurrentRlist().count) << c.name;
    // -1 reports that at least one of the five documents was removed; a case that kept them all
    // would expect 0.
    EXPECT_EQ(q.filtered, c.kept.size() < 5 ? -1 : 0) << c.name;
    EXPECT_EQ(q.subfind_documents, 77) << c.name << ": left as the caller gave it";
    EXPECT_FALSE(Err_Flag()) << c.name << ": " << Err_Text_String();
  }
}

// The two filters have no document in common. If the second worked on the first one's result,
// which is document 8 alone, nothing would be left instead of document 7.
TEST_F(ResultFilters, SecondFilterWorksOnTheUnfilteredResult) {
  Block a;
  a.Text(kFilterBlockPathContains, "\\MAIL\\");
  ApplyResultFilter(a);
  EXPECT_EQ(Docs(), (std::vector<int32_t>{8}));
  Block b;
  b.Text(kFilterBlockPathContains, "\\ARCHIVE\\");
  ApplyResultFilter(b);
  EXPECT_EQ(Docs(), (std::vector<int32_t>{7}));
  EXPECT_EQ(Res_Get_Record(1, false).document, 7) << "records restart on the filtered list";
  // Storing an inactive filter is the way to undo one through the same call: all six references
  // return and the applied flag drops.
  Block none;  // all texts empty, both years 0: inactive
  const TQRB q = ApplyResultFilter(none);
  EXPECT_EQ(Docs(), (std::vector<int32_t>{8, 7, 6, 5, 4}));
  EXPECT_EQ(q.filtered, 0);
  EXPECT_EQ(q.references, 6);
  EXPECT_FALSE(Dfilter_Find_State().result_filter_applied);
}

// Clearing goes through the route a new find takes rather than through a stored block, and must
// both restore the list and empty the filter.
TEST_F(ResultFilters, ClearingTheResultFilterRestoresTheUnfilteredList) {
  Block a;
  a.Text(kFilterBlockNameLike, "*.XLS");
  ApplyResultFilter(a);
  EXPECT_EQ(Docs(), (std::vector<int32_t>{6}));
  Qry_Clear_Result_Filter();
  EXPECT_EQ(Docs(), (std::vector<int32_t>{8, 7, 6, 5, 4}));
  EXPECT_FALSE(Dfilter_Result_List().active);
}

// Stores lower-case texts and expects them upper-cased, since paths are compared in upper case.
TEST_F(ResultFilters, StoredFilterReadsBackBlankPaddedWithDateTriples) {
  Block b;
  b.Text(kFilterBlockPathContains, "\\mail\\");
  b.Text(kFilterBlockNameUnlike, "*.tmp");
  b.Date(kFilterBlockDatedAfter, 2003, 4, 5);
  Dfilter_Api_FileName_Filter(0x10, b.bytes, nullptr);  // the evaluation filter
  EXPECT_EQ(Docs().size(), 5u) << "storing the evaluation filter leaves the result alone";
  EXPECT_TRUE(Dfilter_Evaluation().active);

  Block out;
  // Filled with a non-zero byte, so a field that the read-back failed to write would show up in
  // the comparisons.
  std::memset(out.bytes, 0x41, sizeof out.bytes);
  Dfilter_Api_FileName_Filter(0x00, out.bytes, nullptr);
  EXPECT_EQ(out.Field(kFilterBlockPathContains), Padded("\\MAIL\\"));
  EXPECT_EQ(out.Field(kFilterBlockPathOmits), Padded(""));
  EXPECT_EQ(out.Field(kFilterBlockNameLike), Padded(""));
  EXPECT_EQ(out.Field(kFilterBlockNameUnlike), Padded("*.TMP"));
  EXPECT_EQ(out.I16(kFilterBlockDatedAfter), 2003);
  EXPECT_EQ(out.I16(kFilterBlockDatedAfter + 2), 4);
  EXPECT_EQ(out.I16(kFilterBlockDatedAfter + 4), 5);
  // No date reads back as three zeros, not as a default day and month.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out.I16(kFilterBlockDatedBefore + 2 * k), 0) << "no date";
}

// Neither bound is usable, so no criterion remains and the filter must stay inactive rather than
// reject documents.
TEST_F(ResultFilters, YearZeroIsNoDateAndABadDateIsNone) {
  Block b;
  b.Date(kFilterBlockDatedBefore, 0, 1, 1);      // no date, whatever month and day say
  b.Date(kFilterBlockDatedAfter, 2001, 2, 30);   // does not convert
  Dfilter_Api_FileName_Filter(0x10, b.bytes, nullptr);
  EXPECT_EQ(Dfilter_Evaluation().dated_before, 0);
  EXPECT_EQ(Dfilter_Evaluation().dated_after, 0);
  EXPECT_FALSE(Dfilter_Evaluation().active);
}

TEST_F(ResultFilters, MatchCachesTheLastDocument) {
  TDocFilter& f = Dfilter_Evaluation();
  f.path_contains = "\\MAIL\\";
  f.active = 1;
  // The fields are set directly here, so the active flag and the cache reset that
  // Dfilter_Get_Block would do have to be done by hand.
  Dfilter_Reset_Cache(f);
  EXPECT_TRUE(Dfilter_Match_Document(8, f));
  EXPECT_TRUE(Dfilter_Match_Document(8, f));
  // Two tests of document 8 cost one record read; changing to document 7 costs the second.
  EXPECT_EQ(test::FakeReads(), 1);
  EXPECT_FALSE(Dfilter_Match_Document(7, f));
  EXPECT_EQ(test::FakeReads(), 2);
}

// Covers the three path forms and their fallbacks: blanks inside the parentheses are trimmed, and
// a mail item without brackets keeps its whole text.
TEST(ResultFilterNames, NameOfPath) {
  EXPECT_EQ(Dfilter_Name_Of_Path("C:\\DOCS\\ARCH.ZIP( NOTES.TXT )").view(), "NOTES.TXT");
  EXPECT_EQ(Dfilter_Name_Of_Path("MAPI: Inbox\\Lunch [3]").view(), "MAPI: Inbox\\Lunch");
  EXPECT_EQ(Dfilter_Name_Of_Path("MAPI: no brackets").view(), "MAPI: no brackets");
  EXPECT_EQ(Dfilter_Name_Of_Path("C:\\A\\B.TXT").view(), "B.TXT");
  EXPECT_EQ(Dfilter_Name_Of_Path("PLAIN").view(), "PLAIN");
}

// The trailing ";" leaves an empty last item. It is found in any path, so the including kind
// passes and the excluding kind fails even though "X" does not occur.
TEST(ResultFilterPatterns, EmptyItemOccursInEveryPath) {
  EXPECT_TRUE(Dfilter_Match_Patterns("X;", kPathContains, "C:\\A", "A"));
  EXPECT_FALSE(Dfilter_Match_Patterns("X;", kPathOmits, "C:\\A", "A"));
  EXPECT_TRUE(Dfilter_Match_Patterns("*.DOC;*.TXT", kNameLike, "", "NOTES.TXT"));
  EXPECT_FALSE(Dfilter_Match_Patterns("*.DOC;*.TXT", kNameLike, "", "DATA.XLS"));
}

TEST_F(ResultFilters, CapKeepsTheFirstNPlusOneDocuments) {
  // The fixture's own result is closed before a larger one takes its place.
  Rlist_Close_Current();
  std::vector<TReference> refs;
  // Builds 25 documents of two references each. With a cap of 10 the first eleven stay, 25 down to
  // 15, which makes 22 references.
  for (int32_t d = 25; d >= 1; --d) {
    refs.push_back({d, 1, 2});
    refs.push_back({d, 1, 1});
  }
  SetResult(refs);
  Rlist_Set_Maximum_Found_Documents(10);
  Qry_Cap_Documents(CurrentRlist());
  const std::vector<int32_t> docs = Docs();
  ASSERT_EQ(docs.size(), 11u);
  EXPECT_EQ(docs.front(), 25);
  EXPECT_EQ(docs.back(), 15);
  EXPECT_EQ(CurrentRlist().count, 22) << "whole documents";
  // Zero switches the cap off again.
  Rlist_Set_Maximum_Found_Documents(0);
}

// ---- Authorisation ----

int g_auth_calls = 0;
std::string g_auth_last_file;
// 99 is neither of the two kinds the filter passes, so a module that was never asked cannot look
// like one that was.
int32_t g_auth_last_kind = 99;
// For the extended entry point any value but 0 is a refusal.
int32_t DenyAll(const char*, const char* file, int32_t, int32_t kind) {
  ++g_auth_calls;
  g_auth_last_file = file;
  g_auth_last_kind = kind;
  return 1;
}
int32_t AllowAll(const char*, const char*, int32_t, int32_t) {
  ++g_auth_calls;
  return 0;
}
// Both answers have a bit set above the low byte, so a filter that tested the whole value would
// let every document through.
int32_t OnlyTxt(const char* file, int32_t, int32_t) {
  const std::string f = file;
  return f.size() > 4 && f.substr(f.size() - 4) == ".txt" ? 0x101 : 0x100;
}

class ResultAuth : public ResultFilters {
 protected:
  void SetUp() override {
    ResultFilters::SetUp();
    g_auth_calls = 0;
    g_auth_last_kind = 99;
  }
  void TearDown() override {
    Def_Options().enforce_security_visibility = false;
    Qry_Auth_Set_Entry_Points_For_Testing(nullptr, nullptr);
    ResultFilters::TearDown();
  }
};

// Five calls for six references show that the module is asked once per document, not once per
// reference.
TEST_F(ResultAuth, ModuleThatDeniesEverythingEmptiesTheResult) {
  Def_Options().enforce_security_visibility = true;
  Qry_Auth_Set_Entry_Points_For_Testing(&DenyAll, nullptr);
  ASSERT_TRUE(Qry_Auth_Required());
  Qry_Auth_Filter(CurrentRlist());
  EXPECT_EQ(CurrentRlist().count, 0);
  EXPECT_EQ(g_auth_calls, 5);
  EXPECT_EQ(g_auth_last_kind, -1) << "the last document is a mail-store item";
}

TEST_F(ResultAuth, ModuleThatAllowsKeepsEverything) {
  Def_Options().enforce_security_visibility = true;
  Qry_Auth_Set_Entry_Points_For_Testing(&AllowAll, nullptr);
  Qry_Auth_Filter(CurrentRlist());
  EXPECT_EQ(Docs(), (std::vector<int32_t>{8, 7, 6, 5, 4}));
  EXPECT_EQ(CurrentRlist().count, 6);
}

// Only notes.txt ends in ".txt". The archive member reaches the module as its container, ARCH.ZIP,
// and is refused with the others.
TEST_F(ResultAuth, PlainEntryPointReadsTheLowByteAndArchivesAskForTheirFile) {
  Def_Options().enforce_security_visibility = true;
  Qry_Auth_Set_Entry_Points_For_Testing(nullptr, &OnlyTxt);
  Qry_Auth_Filter(CurrentRlist());
  EXPECT_EQ(Docs(), (std::vector<int32_t>{7})) << "the archive member is asked for as ARCH.ZIP";
}

// The filter is called although it is not required: the option is checked again for each document,
// so the denying module is never reached.
TEST_F(ResultAuth, IndexThatDoesNotEnforceAsksNobody) {
  Qry_Auth_Set_Entry_Points_For_Testing(&DenyAll, nullptr);
  EXPECT_FALSE(Qry_Auth_Required());
  Qry_Auth_Filter(CurrentRlist());
  EXPECT_EQ(Docs().size(), 5u);
  EXPECT_EQ(g_auth_calls, 0);
}

// With no entry points bound, each document is refused without an error being raised.
TEST_F(ResultAuth, MissingModuleFailsClosedWhereVisibilityIsEnforced) {
  Def_Options().enforce_security_visibility = true;
  Qry_Auth_Filter(CurrentRlist());  // no KELMauth module anywhere on the search path
  EXPECT_EQ(CurrentRlist().count, 0);
  EXPECT_FALSE(Err_Flag());
  // The first half emptied the list, so a fresh result is needed to show that the missing module
  // changes nothing once enforcement is off.
  Rlist_Close_Current();
  SetResult({{8, 1, 1}});
  Def_Options().enforce_security_visibility = false;
  Qry_Auth_Filter(CurrentRlist());
  EXPECT_EQ(CurrentRlist().count, 1) << "without enforcement the feature is off";
}

}  // namespace
}  // namespace kelm
