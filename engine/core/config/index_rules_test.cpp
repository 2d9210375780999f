/*
 * Checks the rule functions from plain wildcard patterns up to whole paths, folders, network
 * groups and the moving of rules. The fixture's Rules helper sends rule lines through the parser
 * into a drive group, and the tests then compare the number of the rule found, counted from 1
 * within the group, with 0 for no rule. Lookups go by the current drive group, which Rules leaves
 * at the group it filled last, so a test with several groups sets it again before asking.
 */
#include "engine/core/config/index_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"

namespace kelm {
namespace {

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentStateSet(&set_);
    Err_Clear_Text();
    Err_Set_Flag(false);
    Cfg().folder = "C:\\IDX";
  }
  // Runs before the fixture's members are destroyed, so the current set never points at a dead
  // set_.
  void TearDown() override { SetCurrentStateSet(nullptr); }
  // Adds rule lines to a drive group as the reader does.
  void Rules(char group, std::initializer_list<const char*> lines) {
    Cfg().current_group = group;
    for (const char* l : lines) {
      auto r = Cfg_Parse_Line(l);
      // A failed ASSERT leaves this helper only; the calling test goes on with the rules added so
      // far.
      ASSERT_TRUE(r.has_value()) << l << ": " << Err_Text_String();
      // Position 0 adds at the end of the group: the expected numbers below count the lines in the
      // order given.
      Cfg_Insert_Rule(0, *r);
    }
  }
  StateSet set_;
};

// A "?" stands for one character or none: "AB?" takes AB and ABC but not ABCD, and "?" takes the
// empty name.
TEST(RuleWildcard, TableOfCases) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"README", "*", true},       {"TXT", "TXT", true},       {"TXT", "TX", false},
      {"AB", "AB?", true},         {"ABC", "AB?", true},       {"ABCD", "AB?", false},
      {"AXXBYC", "A*B*C", true},   {"AXXBY", "A*B*C", false},  {"", "?", true},
      {"AB", "?", false},          {"ABC", "A*", true},        {"ABC", "*C", true},
      {"ABC", "*D", false},        {"A", "A*", true},          {"ABC", "A?C", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Rule_Match_Wildcard(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
  // A pattern made to explode ends as no match instead of running for ever.
  std::string name(200, 'A');
  // With 200 letters A and no B, no way of sharing the name among the stars can succeed, yet plain
  // backtracking would try them all.
  EXPECT_FALSE(Rule_Match_Wildcard(name, "*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*B"));
}

TEST_F(RulesTest, FilesAndFoldersOfTheBypassAndTextRules) {
  Rules('C', {"BYPASS C:\\TEMP\\**\\*.*", "ASCII C:\\**\\*.TXT"});
  struct Case {
    const char* path;
    int rule;
  } files[] = {
      {"C:\\TEMP\\A\\X.TXT", 1},  {"C:\\DOCS\\X.TXT", 2},      {"c:\\docs\\x.txt", 2},
      {"C:\\X.TXT", 2},           {"C:\\DOCS\\X.DOC", 0},      {"C:\\DOCS\\KELMNOTE.TXT", 0},
      {"C:\\DOCS\\RUN.EXE", 0},   {"C:\\DOCS\\~WRL0001.TMP", 0}, {"C:\\DOCS\\MYVU.LIB", 0},
      {"C:\\DOCS\\A.BAK", 0},     {"C:\\DOCS\\NOTE.ANN", 0},
  };
  // C:\TEMP\A\X.TXT fits both rules and must give 1. KELMNOTE.TXT fits the second rule but gives
  // 0, because the engine's own names are left out.
  for (const auto& f : files) EXPECT_EQ(Rule_Find_For_File(f.path), f.rule) << f.path;
  int16_t n = 0;
  // A bypassed folder answers false, yet the number of the bypass rule still arrives in n.
  EXPECT_FALSE(Rule_Folder_Has_Rules("C:\\TEMP", &n));
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(Rule_Folder_Has_Rules("C:\\DOCS", &n));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Rule_Apply_To_File("C:\\TEMP\\A\\X.TXT"), kFmtByPass);
  // The 2 is a format code here, not the rule number, which happens to be the same.
  EXPECT_EQ(Rule_Apply_To_File("C:\\DOCS\\X.TXT"), 2);
}

// A bypass that names a drive's root and no files has no levels: it
// excludes no folder from the rules after it.
TEST_F(RulesTest, ABypassWithoutLevelsExcludesNoFolder) {
  Rules('C', {"BYPASS C:\\", "ASCII C:\\**\\*.TXT"});
  EXPECT_EQ(Rule_Find_For_File("C:\\DOCS\\X.TXT"), 2);
  EXPECT_TRUE(Rule_Folder_Has_Rules("C:", nullptr));
  EXPECT_TRUE(Rule_Folder_Has_Rules("C:\\DOCS", nullptr));
}

TEST_F(RulesTest, WildcardLevels) {
  // One star stands for exactly one folder level, two stars for none or more: C:\WEB\I.HTM fails
  // rule 2, while C:\A\B\R.RTF and C:\A\X\Y\B\R.RTF both fit rule 3.
  Rules('C', {"ASCII C:\\*.TXT", "HTML C:\\WEB\\*\\*.HTM", "RTF C:\\A\\**\\B\\*.RTF", "PDF C:\\DOC?\\*.PDF"});
  struct Case {
    const char* path;
    int rule;
  } files[] = {
      {"C:\\X.TXT", 1},           {"C:\\SUB\\X.TXT", 0},        {"C:\\WEB\\S\\I.HTM", 2},
      {"C:\\WEB\\I.HTM", 0},      {"C:\\WEB\\S\\T\\I.HTM", 0},  {"C:\\A\\B\\R.RTF", 3},
      {"C:\\A\\X\\Y\\B\\R.RTF", 3}, {"C:\\A\\X\\R.RTF", 0},     {"C:\\DOCS\\P.PDF", 4},
      {"C:\\DOCUMENTS\\P.PDF", 0},
  };
  for (const auto& f : files) EXPECT_EQ(Rule_Find_For_File(f.path), f.rule) << f.path;
  // A file directly in C:\WEB or C:\A fits no rule, but rules apply further down, which is enough
  // here.
  EXPECT_TRUE(Rule_Under_Rule_Root("C:\\WEB"));
  EXPECT_TRUE(Rule_Under_Rule_Root("C:\\A"));
  EXPECT_FALSE(Rule_Under_Rule_Root("C:\\OTHER"));
}

// A folder level is matched with its whole extension, however long.
TEST_F(RulesTest, FolderLevelsMatchTheirWholeExtension) {
  // Extensions cut to three characters would make 2025, 2024 and 202X the same "202". The pattern
  // DOCS.* also takes a folder without an extension.
  Rules('C', {"ASCII C:\\ARCHIVE.2025\\*.TXT", "HTML C:\\WEB.OLD\\*.HTM", "RTF C:\\DOCS.*\\*.RTF",
              "PDF C:\\R.20*\\*.PDF"});
  struct Case {
    const char* path;
    int rule;
  } files[] = {
      {"C:\\ARCHIVE.2025\\A.TXT", 1}, {"C:\\ARCHIVE.2024\\A.TXT", 0}, {"C:\\ARCHIVE.202X\\A.TXT", 0},
      {"C:\\ARCHIVE.202\\A.TXT", 0},  {"C:\\ARCHIVE.20255\\A.TXT", 0}, {"C:\\WEB.OLD\\I.HTM", 2},
      {"C:\\WEB.OLDER\\I.HTM", 0},    {"C:\\DOCS\\R.RTF", 3},          {"C:\\DOCS.2000\\R.RTF", 3},
      {"C:\\R.2025\\P.PDF", 4},       {"C:\\R.1999\\P.PDF", 0},
  };
  for (const auto& f : files) EXPECT_EQ(Rule_Find_For_File(f.path), f.rule) << f.path;
  EXPECT_TRUE(Rule_Folder_Wanted("C:\\ARCHIVE.2025"));
  EXPECT_FALSE(Rule_Folder_Wanted("C:\\ARCHIVE.2024"));
}

TEST_F(RulesTest, NetworkPathsAndTheOtherDrives) {
  Rules('?', {"ASCII \\\\SRV\\SHARE\\*.TXT"});
  Rules('D', {"ZIP D:\\*.ZIP"});
  // The second Rules call left 'D' current.
  Cfg().current_group = '?';
  EXPECT_EQ(Rule_Find_For_File("\\\\SRV\\SHARE\\A.TXT"), 1);
  EXPECT_EQ(Rule_Find_For_File("\\\\SRV\\OTHER\\A.TXT"), 0);
  Cfg().current_group = 'D';
  TRuleApplied applied;
  EXPECT_EQ(Rule_Apply_To_File("D:\\A.ZIP", &applied), kFmtAutomatic);
  EXPECT_EQ(applied.format, kFmtZip);
  Cfg().current_group = 'C';
  EXPECT_EQ(Rule_Find_For_File("C:\\A.ZIP"), 0);
}

TEST_F(RulesTest, StaticPaths) {
  EXPECT_FALSE(Rule_Is_Static_Path("C:\\DOCS\\"));
  // The line has neither the trailing backslash nor the letter case of the paths asked about; a
  // subfolder does not inherit the setting.
  Cfg_Parse_Line("STATIC \"c:\\docs\"");
  EXPECT_TRUE(Rule_Is_Static_Path("c:\\Docs\\"));
  EXPECT_FALSE(Rule_Is_Static_Path("C:\\DOCS\\SUB\\"));
}

TEST_F(RulesTest, MoveAndDeleteWithinAGroup) {
  Rules('D', {"HTML D:\\X\\*.HTM"});
  Rules('C', {"ASCII C:\\ONE\\*.*", "ASCII C:\\TWO\\*.*", "ASCII C:\\THREE\\*.*"});
  Rules('E', {"PDF E:\\*.PDF"});
  auto order = [&] {
    std::string s;
    const TRuleDriveGroup& g = Cfg().group('C');
    // The groups share one rules vector, each holding a range of 1-based numbers, hence n - 1.
    for (int n = g.first; n <= g.last; ++n) s += Cfg().rules[n - 1].levels[1].str() + " ";
    return s;
  };
  Cfg().current_group = 'C';
  Rule_Move(3, 1);
  EXPECT_EQ(order(), "THREE ONE TWO ");
  Rule_Move(1, 3);
  EXPECT_EQ(order(), "ONE TWO THREE ");
  // A target of 0 deletes the rule.
  Rule_Move(2, 0);
  EXPECT_EQ(order(), "ONE THREE ");
  Rule_Move(7, 1);  // no such rule: nothing happens
  EXPECT_EQ(order(), "ONE THREE ");
  // D's one rule and C's remaining two come before E, so E now starts at 4 instead of 5; the
  // format codes show that both neighbours still point at their own rules.
  EXPECT_EQ(Cfg().group('E').first, 4);
  EXPECT_EQ(Cfg().rules[Cfg().group('E').first - 1].format, 51);
  EXPECT_EQ(Cfg().rules[Cfg().group('D').first - 1].format, 49);
}

}  // namespace
}  // namespace kelm
