/*
 * Checks the saved-query tree without touching a file. Load runs lines through SctLoader into a
 * local vector, for the tests of parsing, saving and level limits. Use puts such a tree into
 * Sct_State, where the edit and record calls work on it. Shape turns a tree into a short string of
 * titles and levels, so one comparison covers order and nesting.
 */
#include "engine/retrieval/query/saved_queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/database/database.h"

namespace kelm {
namespace {

// GoogleTest builds a new fixture for each test, so each has its own StateSet and no tree carries
// over. TearDown detaches the set before it is destroyed.
class SavedQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCurrentStateSet(&set_); }
  void TearDown() override { SetCurrentStateSet(nullptr); }

  std::vector<TSctEntry> Load(const std::vector<std::string>& lines) {
    std::vector<TSctEntry> entries;
    SctLoader loader(entries);
    for (const std::string& l : lines) loader.Line(l);
    loader.Finish();
    return entries;
  }
  // A tree as the store holds it, for the edits.
  void Use(const std::vector<std::string>& lines) {
    SctState& s = Sct_State();
    s = SctState{};
    // With loaded set, the SCT_Store_Load inside the edits returns at once; otherwise it would
    // clear these entries and look for a file.
    s.loaded = true;
    s.entries = Load(lines);
  }
  static std::string Shape(const std::vector<TSctEntry>& entries) {
    std::string out;
    // Each entry ends in a blank, the last one too, so expected strings need the trailing blank.
    for (const TSctEntry& e : entries) out += e.title.str() + ":" + std::to_string(e.level) + " ";
    return out;
  }
  StateSet set_;
};

// Needs no fixture: the step is registered during static initialization, not through the instance
// state.
TEST(SavedQuerySteps, ClosingADatabaseFreesTheStore) {
  EXPECT_EQ(Db_Steps().release_saved_queries, &SCT_Store_Release);
}

TEST_F(SavedQueriesTest, FileLinesMakeEntries) {
  // Each case feeds lines to the loader and compares only titles and levels. A negative level is
  // clamped to 0 first and becomes 1 when the entry ends.
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string shape;
  } cases[] = {
      {"title=query", {"Cats = felines OR cats"}, "Cats:1 "},
      {"LEVEL 9 is 6, no LEVEL is 1", {"TITLE a", "LEVEL 9", "", "title b", "query x"}, "a:6 b:1 "},
      {"a level below 1 is 1", {"Title a", "Level -3"}, "a:1 "},
      {"a level far below 1 is 1 too", {"Title a", "Level -495615"}, "a:1 "},
      {"an unreadable level is ignored", {"Title a", "Level 2", "Level two"}, "a:2 "},
      {"* ends an entry; remarks between entries", {"Title a", "*", "a remark", "Title b", "Level 2"}, "a:1 b:2 "},
      {"a title starts a new entry", {"Title a", "Level 3", "Title b"}, "a:3 b:1 "},
      {"= inside an entry is no entry", {"Title a", "Query x=y"}, "a:1 "},
      {"blank lines and remarks only", {"", "remark", "*", "  "}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Shape(Load(c.lines)), c.shape) << c.what;

  // One entry with mixed keyword case, stray blanks, one note too many and both date forms, eight
  // and six digits.
  const std::vector<TSctEntry> e = Load({"  tItLe   Dogs and cats  ", "Query  dog* OR cat*", "ORED", "Info first",
                                         "Info  second", "Info 3", "Info 4", "Info 5", "PathContains \\mail\\;\\x\\",
                                         "NameUnlike *.tmp", "DatedAfter 19990312", "DatedBefore 991231"});
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].title.view(), "Dogs and cats");
  EXPECT_EQ(e[0].query.view(), "dog* OR cat*");
  EXPECT_TRUE(e[0].ored);
  ASSERT_TRUE(e[0].has_info);
  EXPECT_EQ(e[0].info.notes[0].view(), "first");
  EXPECT_EQ(e[0].info.notes[1].view(), " second");  // note text is not trimmed
  EXPECT_EQ(e[0].info.notes[3].view(), "4");         // a fifth line is ignored
  EXPECT_TRUE(e[0].info.filter.active);
  // Patterns come out in upper case because the loader cuts them from its upper-case copy of the
  // line; title, query and notes keep their case.
  EXPECT_EQ(e[0].info.filter.path_contains.view(), "\\MAIL\\;\\X\\");
  EXPECT_EQ(e[0].info.filter.name_unlike.view(), "*.TMP");
  EXPECT_NE(e[0].info.filter.dated_after, 0);
  EXPECT_NE(e[0].info.filter.dated_before, 0);
}

TEST_F(SavedQueriesTest, SavedFormReadsBackTheSame) {
  // The lines must match the writer exactly: its keyword case, a Level line for each entry, values
  // of filter lines starting at column 14, and four Info lines once there is an info record, empty
  // ones included.
  const std::vector<std::string> lines = {"Title Dogs",      "Level 1",  "Query dog*", "ORed",
                                          "Info one",        "Info ",    "Info ",      "Info four",
                                          "PathOmits    \\TMP\\", "DatedBefore  20001231", "", "Title Cats",
                                          "Level 2",         "Query cat", ""};
  const std::vector<std::string> saved = Sct_Save_Lines(Load(lines));
  EXPECT_EQ(saved, lines);
  EXPECT_EQ(Sct_Save_Lines(Load(saved)), saved);
}

TEST_F(SavedQueriesTest, SavingLimitsEachLevelToOneBelowThePrevious) {
  std::vector<TSctEntry> e = Load({"Title a", "Level 3", "", "Title b", "Level 4", "", "Title c", "Level 6", "",
                                   "Title d", "Level 1"});
  // Entry b is limited against a's new level 1, not its old 3: 4 becomes 2, then 6 becomes 3.
  // Against the old levels, b would have stayed at 4.
  Sct_Clamp_Levels(e);
  EXPECT_EQ(Shape(e), "a:1 b:2 c:3 d:1 ");
}

TEST_F(SavedQueriesTest, EditsKeepTheTreeShape) {
  const std::vector<std::string> tree = {"Title a", "", "Title b", "Level 2", "", "Title c", "Level 3", "",
                                         "Title d", "Level 2", "", "Title e"};
  Use(tree);
  Sct_Move(2, 0);  // delete b: its sub-entry c rises one level
  EXPECT_EQ(Shape(Sct_State().entries), "a:1 c:2 d:2 e:1 ");
  Use(tree);
  Sct_Move(1, 5);  // exchange a and e
  EXPECT_EQ(Shape(Sct_State().entries), "e:1 b:2 c:3 d:2 a:1 ");

  uint8_t rec[kSctApiEntrySize];
  // The zeros end the texts right after "new" and leave the other fields empty.
  std::memset(rec, 0, sizeof rec);
  std::memcpy(rec, "new", 3);
  // Differs from the levels in the tree, so the results show whether the new entry took its
  // neighbour's level or kept its own.
  const int16_t level = 5;
  std::memcpy(rec + kSctApiLevel, &level, 2);
  Use(tree);
  Sct_Insert_After(1, rec);  // before b: b's level
  EXPECT_EQ(Shape(Sct_State().entries), "a:1 new:2 b:2 c:3 d:2 e:1 ");
  // The first insert made six entries, so 6 is now the end and no entry follows to lend its level.
  Sct_Insert_After(6, rec);  // at the end: its own level
  EXPECT_EQ(Shape(Sct_State().entries), "a:1 new:2 b:2 c:3 d:2 e:1 new:5 ");
  Sct_Insert_After(0, rec);
  EXPECT_EQ(Shape(Sct_State().entries).substr(0, 6), "new:1 ");

  // Numbers outside the tree are refused and change nothing.
  Use(tree);
  // The tree has five entries, so 6 is just out of range for each call. The lambdas capture
  // nothing, which lets them convert to plain function pointers.
  struct Bad {
    const char* what;
    void (*call)(const uint8_t*);
  } bad[] = {
      {"insert after count + 1", [](const uint8_t* r) { Sct_Insert_After(6, r); }},
      {"insert after -1", [](const uint8_t* r) { Sct_Insert_After(-1, r); }},
      {"replace 0", [](const uint8_t* r) { Sct_Replace(0, r); }},
      {"replace count + 1", [](const uint8_t* r) { Sct_Replace(6, r); }},
      {"move 0", [](const uint8_t*) { Sct_Move(0, 1); }},
      {"move onto count + 1", [](const uint8_t*) { Sct_Move(1, 6); }},
      {"move -7", [](const uint8_t*) { Sct_Move(-7, 0); }},
  };
  for (const Bad& b : bad) {
    // Clears the message of the previous case, which would otherwise satisfy the check below even
    // if this call reported nothing.
    Err_Clear_Text();
    Err_Set_Flag(false);
    b.call(rec);
    EXPECT_NE(Err_Text_String().find("Invalid saved-query entry number"), std::string::npos) << b.what;
    EXPECT_EQ(Shape(Sct_State().entries), "a:1 b:2 c:3 d:2 e:1 ") << b.what;
  }
}

TEST_F(SavedQueriesTest, RecordsCrossTheInterface) {
  Use({"Title Dogs", "Level 2", "Query dog*", "ORed", "Info a note", "NameLike *.txt", "DatedAfter 19990312", "",
       "Title Plain", "Query cat"});
  uint8_t rec[kSctApiEntrySize];
  Sct_Get_Api_Entry(1, rec);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 40), "Dogs" + std::string(36, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 40), 4), "dog*");
  EXPECT_EQ(rec[kSctApiOred], 1);
  EXPECT_EQ(rec[kSctApiReserved], ' ');
  int16_t level = 0;
  std::memcpy(&level, rec + kSctApiLevel, 2);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + kSctApiNotes), 6), "a note");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + kSctApiFilter + 200), 5), "*.TXT");
  int16_t year = 0;
  // Each date takes six bytes with the year first: DatedBefore at 400 in the filter block,
  // DatedAfter at 406.
  std::memcpy(&year, rec + kSctApiFilter + 406, 2);
  EXPECT_EQ(year, 1999);

  // The record read back replaces the second entry whole: blank padding is
  // no text, and the info record comes along.
  Sct_Replace(2, rec);
  EXPECT_EQ(Sct_Save_Lines(Sct_State().entries)[11], "Title Dogs");
  EXPECT_EQ(Sct_State().entries[1].info.filter.name_like.view(), "*.TXT");
  // An entry without info has no filter: its dates are zero.
  Use({"Title Plain"});
  Sct_Get_Api_Entry(1, rec);
  std::memcpy(&year, rec + kSctApiFilter + 400, 2);
  EXPECT_EQ(year, 0);
  // Out of the tree: a blank record.
  for (int32_t n : {0, 2, -1}) {
    Sct_Get_Api_Entry(n, rec);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), kSctApiEntrySize), std::string(kSctApiEntrySize, ' ')) << n;
  }
  // Caller text never starts a line of its own in the file.
  std::memset(rec, 0, sizeof rec);
  // Copies ten characters without a terminator; the zeros set before end the text. The carriage
  // return and the line feed each become a blank, hence the two blanks expected below.
  std::memcpy(rec, "a\r\nTitle b", 10);
  Sct_Insert_After(0, rec);
  EXPECT_EQ(Sct_Save_Lines(Sct_State().entries)[0], "Title a  Title b");
}

}  // namespace
}  // namespace kelm
