/*
 * Runs the configuration reader, writer and rule table against real KELM.CFG files and checks both
 * the resulting TIndexConfig and the written text. The splitter tests install their own state set,
 * while the fixture tests write a file into the index folder, read it through ReadCfg and inspect
 * the shared object that Cfg() returns. Round-trip tests write that object back, free it and read
 * again, so anything to be compared later is copied out of Cfg() first. Tests that loop over cases
 * call Cfg_Free after each one, before the next file is read.
 */
#include "engine/core/config/index_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/core/code_pages/char_tables.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/word_splitter.h"
#include "tests/support/instance_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// A fresh instance state and an index folder as the current folder.
class CfgTest : public test::InstanceInFolderTest {
 protected:
  void Write(const std::string& text) { test::WriteFile(dir_ + "/KELM.CFG", text); }
  std::string Read() { return test::ReadFile(dir_ + "/KELM.CFG"); }
  // Clears the error text and flag before reading, because a flag left by an earlier read would
  // make the word splitter yield nothing and the new file would seem empty.
  void ReadCfg() {
    Err_Clear_Text();
    Err_Set_Flag(false);
    Cfg_Read_File();
  }
};

// Codes 215 and 247 are left out of the run 192..255 because they are the multiplication and
// division signs of the Western code page, not letters. The Set lines stand in a different order
// from the one the writer uses, so the round trip also shows that their order does not matter to
// the reader.
std::string SeededMailConfig() {
  std::string sig = "SIGNIFICANT 0123456789";
  for (int c = 192; c <= 255; ++c)
    if (c != 215 && c != 247) sig += static_cast<char>(c);
  return "Version 6\r\nNAME Outlook\r\n\r\n" + sig + "\r\nINSIGNIFICANT '/`\r\n\r\n" +
         "Concurrent Set\r\nSummaryIndexing Set\r\nMetaTitles Set\r\nDateRecognition Set\r\n"
         "NumberRecognition Set\r\nDotHandling Set\r\n";
}

// Words are numbered from 1. The equals sign becomes a word of its own although no blank surrounds
// it, quoted text keeps its case and blanks while bare words are upper-cased, and the empty quotes
// give no word, which leaves five.
TEST(WordSplitter, WordsQuotesEqualsAndLimit) {
  StateSet set;
  SetCurrentStateSet(&set);
  Err_Set_Flag(false);
  Err_Clear_Text();
  ShortString line("auditUID=\t\"Help Desk 2\" x \"\" y");
  TWordList w;
  int16_t n = 0;
  Cfg_Split_Words(line, n, w);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(w[1].view(), "AUDITUID");
  EXPECT_EQ(w[2].view(), "=");
  EXPECT_EQ(w[3].view(), "Help Desk 2");
  EXPECT_EQ(w[4].view(), "X");
  EXPECT_EQ(w[5].view(), "Y");

  // One word more than the limit of 40: the first 40 are kept, and the error text names the word
  // that did not fit, W41. This also sets the error flag that the next step relies on.
  std::string many;
  for (int i = 1; i <= 41; ++i) many += "W" + std::to_string(i) + " ";
  ShortString big(many);
  Cfg_Split_Words(big, n, w);
  EXPECT_EQ(n, 40);
  EXPECT_EQ(Err_Text_String(), " Parameter Limit Exceeded - Please simplify: W41");
  // With the flag set nothing more is split.
  ShortString more("A B");
  Cfg_Split_Words(more, n, w);
  EXPECT_EQ(n, 0);
  SetCurrentStateSet(nullptr);
}

// The splitter puts the name in word 1, the extension in word 2 and the folder levels from word 3
// on, so n - 2 is the number of levels. An extension cut to three characters leaves a dot on the
// name: FILE.HTML becomes "FILE." and "HTM". A doubled backslash gives no empty level, and a
// pattern ending in "*" without a dot gets the extension "*".
TEST(WordSplitter, PathParts) {
  StateSet set;
  SetCurrentStateSet(&set);
  Err_Set_Flag(false);
  struct Case {
    const char* path;
    const char* name;
    const char* ext;
    std::vector<std::string> levels;
  } cases[] = {
      {".\\web\\file.html", "FILE.", "HTM", {".", "WEB"}},
      {".\\*.*", "*", "*", {"."}},
      {"C:\\DOCS\\", "", "", {"C:"}},
      {"A\\\\B\\NAME.", "NAME", "", {"A", "B"}},
      {"X*", "X*", "*", {}},
  };
  for (const auto& c : cases) {
    ShortString p(c.path);
    TWordList w;
    int16_t n = 0;
    Cfg_Split_Path(p, n, w);
    EXPECT_EQ(w[1].view(), c.name) << c.path;
    EXPECT_EQ(w[2].view(), c.ext) << c.path;
    ASSERT_EQ(n - 2, static_cast<int>(c.levels.size())) << c.path;
    for (size_t i = 0; i < c.levels.size(); ++i) EXPECT_EQ(w[3 + i].view(), c.levels[i]) << c.path;
  }
  SetCurrentStateSet(nullptr);
}

TEST_F(CfgTest, SeededMailConfigurationRoundTrips) {
  Write(SeededMailConfig());
  ReadCfg();
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  TIndexConfig& c = Cfg();
  EXPECT_EQ(c.name.view(), "Outlook");
  EXPECT_TRUE(c.concurrent && c.summary_indexing && c.meta_titles && c.date_recognition && c.number_recognition &&
              c.dot_handling);
  EXPECT_FALSE(c.file_name_indexing);
  EXPECT_EQ(c.char_class['0'], kClassSignificant);
  EXPECT_EQ(c.char_class[215], kClassSeparator);
  EXPECT_EQ(c.char_class['\''], kClassInsignificant);
  EXPECT_EQ(c.char_class['_'], kClassSeparator);  // not in the INSIGNIFICANT line
  // A copy, not a reference: Cfg() is one object that the free and the second read below change,
  // so a reference would compare the configuration with itself.
  const TIndexConfig first = c;
  Cfg_Write_File();
  const std::string written = Read();
  EXPECT_NE(written.find("Version 6\r\nNAME Outlook\r\n\r\nSIGNIFICANT 0123456789"), std::string::npos);
  // The writer puts these settings in its own fixed order, whatever order the file had, so the
  // text is searched for that order and not compared with the seed.
  EXPECT_NE(written.find("\r\nConcurrent Set\r\nDateRecognition Set\r\nNumberRecognition Set\r\n"
                         "SummaryIndexing Set\r\nDotHandling Set\r\nMetaTitles Set\r\n"),
            std::string::npos)
      << written;
  Cfg_Free();
  ReadCfg();
  EXPECT_TRUE(Err_Text_String().empty());
  EXPECT_TRUE(Cfg().SameSettings(first));
}

// Takes the configuration through three reads. The first differs from the second in the "." level
// and the rule order, so stability is checked from the second read on: the same text when written
// again, and the same settings when that text is read.
TEST_F(CfgTest, FolderRulesRoundTripToTheSameConfiguration) {
  Write("Version 6\r\nFORMATS ASCII HTML PDF\r\nCloseIndexEvery 200000 WORDS\r\nLatency 30 Mins\r\n"
        "TitleContains Report Of\r\nFrontPage \"C:\\My Pages\\a.htm\"\r\nStatic \"c:\\docs\"\r\n"
        "UNDER C:\\\r\n  HTML C:\\WEB\\*.HTML\r\n  BYPASS C:\\TEMP\\**\\*.*\r\n"
        "  ASCII \"C:\\My Docs\\*.TXT\" WIDELINES OEM\r\n  DBASEIII C:\\DB\\*.DBF IDENT KEY\r\n"
        "UNDER NETWORK\r\n  ASCII \\\\SRV\\SHARE\\*.TXT\r\n");
  ReadCfg();
  ASSERT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  TIndexConfig& c = Cfg();
  ASSERT_EQ(c.rule_count(), 5);
  // Copied because the table is freed and refilled before this rule is compared with its reread
  // form.
  const TIndexRule html = c.rules[0];
  EXPECT_EQ(html.name_pattern.view(), "*.");
  EXPECT_EQ(html.ext_pattern.view(), "HTM");
  ASSERT_EQ(html.level_count(), 2);
  EXPECT_EQ(html.levels[0].view(), ".");
  EXPECT_EQ(html.levels[1].view(), "WEB");
  EXPECT_EQ(c.rules[2].levels[1].view(), "MY DOCS");  // quoted, then upper-cased by the path splitter
  EXPECT_EQ(c.rules[3].ident.view(), "KEY");
  EXPECT_EQ(c.close_index_words, 200000);
  EXPECT_EQ(c.latency, 30);
  EXPECT_EQ(c.title_contains.view(), "REPORT OF");
  EXPECT_EQ(c.front_page.view(), "C:\\My Pages\\a.htm");
  ASSERT_EQ(c.statics.size(), 1u);
  EXPECT_EQ(c.statics[0].view(), "C:\\DOCS\\");
  EXPECT_TRUE(c.group('C').has_rules);
  EXPECT_EQ(c.group('C').first, 1);
  // Rules 1 to 4 are those under C: and rule 5 is the network one, numbered in the order the file
  // gave them.
  EXPECT_EQ(c.group('C').last, 4);
  EXPECT_EQ(c.group('?').first, 5);

  Cfg_Write_File();
  const std::string once = Read();
  // The two dots are right: the name pattern is "*." because HTML was cut to HTM, and the writer
  // adds its own dot before the extension. Read back, this text must give the same name and
  // extension patterns again, which is checked below.
  EXPECT_NE(once.find("\r\n  HTML            WEB\\*..HTM    \r\n"), std::string::npos) << once;
  EXPECT_NE(once.find("CloseIndexEvery 200000 Words\r\n"), std::string::npos);
  EXPECT_NE(once.find("\r\n  ASCII           \"MY DOCS\\*.TXT\"    WIDELINES OEM \r\n"), std::string::npos);
  EXPECT_NE(once.find("UNDER Network\r\n"), std::string::npos);
  // The network group is written ahead of the drives although the file had it last, so the rule
  // numbers change on the next read.
  EXPECT_LT(once.find("UNDER Network"), once.find("UNDER C:\\"));

  // The "." level is left out on writing; every other part reads back.
  Cfg_Free();
  ReadCfg();
  ASSERT_TRUE(Err_Text_String().empty()) << Err_Text_String();
  const TIndexConfig second = Cfg();
  ASSERT_EQ(second.rule_count(), 5);
  // The HTML rule is no longer number 1, so it is found through the first number of its group. The
  // group array starts at code 63, which puts "C" (67) at index 4; it is indexed directly because
  // group() cannot be called on a const object.
  const TIndexRule& html2 = second.rules[second.groups['C' - 63].first - 1];
  EXPECT_EQ(html2.levels.size(), 1u);
  EXPECT_EQ(html2.name_pattern, html.name_pattern);
  EXPECT_EQ(html2.ext_pattern, html.ext_pattern);
  Cfg_Write_File();
  EXPECT_EQ(Read(), once);
  Cfg_Free();
  ReadCfg();
  EXPECT_TRUE(Cfg().SameSettings(second));
}

// Each line is read in a file of its own and must raise no error, even where its value is no
// number: WIDEMEANS x keeps the default 162, and CLOSEINDEXEVERY x DOCS gives 0. TITLEAFTER 300
// leaves the low byte of the number in the second signature byte, 300 - 256 = 44.
TEST_F(CfgTest, LineFormsAndTheirValues) {
  struct Case {
    const char* line;
    int (*get)(const TIndexConfig&);
    int want;
  } cases[] = {
      {"AUTOINDEXBACKUP", [](const TIndexConfig& c) { return int(c.auto_index_backup); }, 1},
      {"AUTOINDEXBACKUP 3", [](const TIndexConfig& c) { return int(c.auto_index_backup); }, 3},
      {"WIDEMEANS x", [](const TIndexConfig& c) { return int(c.wide_width); }, 162},
      {"LANGUAGE chinesehk", [](const TIndexConfig& c) { return int(c.language); }, 4},
      {"MBCSIDEOGRAPHICWORDS", [](const TIndexConfig& c) { return int(c.language); }, 3},
      {"TITLEAFTER 300", [](const TIndexConfig& c) { return int(c.title_signature[1]); }, 300 & 0xFF},
      {"NATIVESHORTFILENAMES", [](const TIndexConfig& c) { return int(c.native_long_file_names); }, 0},
      {"CLOSEINDEXEVERY x DOCS", [](const TIndexConfig& c) { return int(c.close_index_docs); }, 0},
  };
  for (const auto& k : cases) {
    Write(std::string("Version 6\r\n") + k.line + "\r\n");
    ReadCfg();
    EXPECT_TRUE(Err_Text_String().empty()) << k.line << ": " << Err_Text_String();
    EXPECT_EQ(k.get(Cfg()), k.want) << k.line;
    Cfg_Free();
  }
}

// Each faulty line stands between NAME First and NAME Later, so a name that is still First, an
// unset Concurrent and an empty rule table show that nothing after the error took effect. Some
// faults depend on context: IDENT is refused on an ASCII rule here, though the DBASEIII rule of
// the folder test accepts it, and CLOSEINDEXEVERY with a number but no unit is an error that names
// no word.
TEST_F(CfgTest, ErrorsReportTheirTextAndLaterLinesAddNothing) {
  struct Case {
    const char* line;
    const char* text;
  } cases[] = {
      {"UNDER", "ERROR:  KELM.CFG parameter expected following: UNDER"},
      {"UNDER 1:\\", "ERROR:  Invalid drive in UNDER: 1:\\"},
      {"LANGUAGE", "ERROR:  KELM.CFG parameter expected following: LANGUAGE"},
      {"LANGUAGE Klingon", "ERROR:  Unrecognized keyword in KELM.CFG: KLINGON"},
      {"CLOSEINDEXEVERY 5000", "ERROR:  Unrecognized keyword in KELM.CFG"},
      {"FORMATS ASCII NOSUCH", "ERROR:  Unrecognized keyword in KELM.CFG: NOSUCH"},
      {"INCLUDE C:\\OTHER", "ERROR:  Unrecognized keyword in KELM.CFG: INCLUDE"},
      {"ASCII C:\\*.TXT FANCY", "ERROR:  Extraneous parameter in KELM.CFG: FANCY"},
      {"ASCII C:\\*.TXT IDENT X", "ERROR:  Extraneous parameter in KELM.CFG: IDENT"},
  };
  for (const auto& k : cases) {
    Write(std::string("Version 6\r\nNAME First\r\n") + k.line + "\r\nNAME Later\r\nConcurrent Set\r\n"
          "UNDER C:\\\r\nASCII C:\\*.TXT\r\n");
    ReadCfg();
    EXPECT_EQ(Err_Text_String(), k.text) << k.line;
    EXPECT_EQ(Cfg().name.view(), "First") << k.line;
    EXPECT_FALSE(Cfg().concurrent) << k.line;
    EXPECT_EQ(Cfg().rule_count(), 0) << k.line;
    Cfg_Free();
  }
}

// The table holds exactly its 500 rules, and the file ends with one empty line after them. The
// error is expected although there is no 501st rule, and the rules already read stay in the table.
TEST_F(CfgTest, FiveHundredRulesAndOneLineMore) {
  std::string text = "Version 6\r\nUNDER C:\\\r\n";
  for (int i = 0; i < 500; ++i) text += "ASCII C:\\D" + std::to_string(i) + "\\*.TXT\r\n";
  Write(text + "\r\n");
  ReadCfg();
  EXPECT_EQ(Err_Text_String(), "ERROR:  Too Many Entries in KELM.CFG");
  EXPECT_EQ(Cfg().rule_count(), 500);
}

// No file is written, so the read has to fail on opening. The language and the meta title setting
// must still be filled in, here from the Japanese code page 932.
TEST_F(CfgTest, MissingFileGivesItsErrorAndTheCodePageDefaults) {
  Sys_Set_Code_Pages(932, 437);
  ReadCfg();
  // Set back straight after the read, before the checks, so that the changed code page does not
  // reach further than this one read.
  Sys_Set_Code_Pages(1252, 437);
  EXPECT_EQ(Err_Text_String(), "ERROR:  File cannot be opened: Configuration file KELM.CFG");
  EXPECT_EQ(Cfg().language, 5);
  EXPECT_TRUE(Cfg().meta_titles);
  EXPECT_FALSE(Cfg().file_read);
}

// The file has no Version line, which makes it an old one, so ZIP is expected among the formats
// without being named. The blank between "a" and "b" counts as a character of the list, and "Q"
// stays significant although the list does not mention it.
TEST_F(CfgTest, SignificantWithBlankAndOldVersionAddsZip) {
  Write("SIGNIFICANT a b\r\n");
  ReadCfg();
  EXPECT_EQ(Cfg().char_class[' '], kClassSignificant);
  EXPECT_EQ(Cfg().char_class['0'], kClassSeparator);  // SIGNIFICANT replaced the digits
  EXPECT_EQ(Cfg().char_class['Q'], kClassSignificant);
  EXPECT_TRUE(Cfg().formats.test(kFmtZip));
}

// Puts line breaks into a name, a front page and a quoted rule path, the values that reach the
// file as text. INCLUDE is an unknown keyword, so if one of them began a line of its own, the
// second read would report an error; the test checks both the written text and that read.
TEST_F(CfgTest, CallerTextCannotAddALine) {
  Write("Version 6\r\n");
  ReadCfg();
  Cfg().name = "Mail\r\nINCLUDE C:\\EVIL";
  Cfg().front_page = "x\nINCLUDE C:\\EVIL";
  const auto rule = Cfg_Parse_Line("ASCII \"C:\\A\r\nINCLUDE C:\\EVIL\\*.TXT\"");
  ASSERT_TRUE(rule.has_value());
  // Position 0 in the insertion below means the end of the current group, so the group has to be
  // chosen first.
  Cfg().current_group = 'C';
  Cfg_Insert_Rule(0, *rule);
  Cfg_Write_File();
  const std::string text = Read();
  EXPECT_EQ(text.find("\r\nINCLUDE"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nINCLUDE"), std::string::npos);
  Cfg_Free();
  ReadCfg();
  EXPECT_TRUE(Err_Text_String().empty()) << Err_Text_String();
}

// The second D: rule comes after the C: rule in the file but must join the first one: it becomes
// rule 2 and pushes C: from 2 to 3. Deletions shift the numbers back, so the same slot 1 is
// deleted twice; the first leaves D: with 1..1 and C: at 2, the second empties D: and moves C: to
// 1.
TEST_F(CfgTest, RuleTableKeepsGroupsConsecutive) {
  Write("Version 6\r\nUNDER D:\\\r\nASCII D:\\*.TXT\r\nUNDER C:\\\r\nASCII C:\\*.TXT\r\n"
        "UNDER D:\\\r\nHTML D:\\*.HTM\r\n");
  ReadCfg();
  TIndexConfig& c = Cfg();
  ASSERT_EQ(c.rule_count(), 3);
  EXPECT_EQ(c.group('D').first, 1);
  EXPECT_EQ(c.group('D').last, 2);
  EXPECT_EQ(c.group('C').first, 3);
  EXPECT_EQ(c.rules[1].format, 49);
  c.current_group = 'D';
  Cfg_Delete_Rule_Slot(1);
  EXPECT_EQ(c.group('D').first, 1);
  EXPECT_EQ(c.group('D').last, 1);
  EXPECT_EQ(c.group('C').first, 2);
  Cfg_Delete_Rule_Slot(1);
  EXPECT_FALSE(c.group('D').has_rules);
  EXPECT_EQ(c.group('C').first, 1);
}

// The first rule stands before any UNDER line and so belongs to HERE while reading. Afterwards
// HERE must be empty and the rule must come first in group C, ahead of the one written under C:.
TEST_F(CfgTest, RulesOfTheConfigurationFolderJoinItsDrive) {
  Write("Version 6\r\nASCII \\SUB\\*.TXT\r\nUNDER C:\\\r\nHTML C:\\*.HTM\r\n");
  ReadCfg();
  TIndexConfig& c = Cfg();
  ASSERT_EQ(c.rule_count(), 2);
  EXPECT_EQ(c.group('C').first, 1);
  EXPECT_FALSE(c.group(kGroupHere).has_rules);
  const TIndexRule& r = c.rules[0];
  EXPECT_EQ(r.format, 2);
  EXPECT_EQ(r.levels.front().view(), ".");
  EXPECT_EQ(r.levels.back().view(), "SUB");
}

// Rule paths under the default HERE group: a relative path lies under the
// configuration folder; an absolute one (a drive, UNC or Linux path) keeps
// its own root and joins that root's group.
TEST_F(CfgTest, AbsoluteRulePathsUnderHereKeepTheirOwnRoot) {
  struct Case {
    const char* rule;
    char group;
    std::vector<std::string> levels;
    const char* name;
  } cases[] = {
      {"ASCII docs\\*.TXT", 0, {}, "*"},
      {"ASCII C:\\HOME\\ME\\*.TXT", 'C', {".", "HOME", "ME"}, "*"},
      {"ASCII /home/me/docs/*.txt", 'C', {".", "HOME", "ME", "DOCS"}, "*"},
      {"ASCII \"/home/me/My Docs/r*.txt\"", 'C', {".", "HOME", "ME", "MY DOCS"}, "R*"},
      {"ASCII D:\\DATA\\*.TXT", 'D', {".", "DATA"}, "*"},
      {"ASCII \\\\SRV\\SHARE\\*.TXT", kGroupNetwork, {".", "SRV", "SHARE"}, "*"},
      {"ASCII //srv/share/*.txt", kGroupNetwork, {".", "SRV", "SHARE"}, "*"},
  };
  for (const auto& t : cases) {
    Write(std::string("Version 6\r\n") + t.rule + "\r\n");
    ReadCfg();
    ASSERT_FALSE(Err_Flag()) << t.rule << ": " << Err_Text_String();
    TIndexConfig& c = Cfg();
    ASSERT_EQ(c.rule_count(), 1) << t.rule;
    EXPECT_FALSE(c.group(kGroupHere).has_rules);
    std::vector<std::string> expected = t.levels;
    // Group 0 in the table stands for the drive of the configuration folder, which is known only
    // at run time, so the expected levels are worked out from that folder.
    if (t.group == 0) {
      // The configuration folder's own levels, then the rule's.
      expected.clear();
      c.current_group = c.folder[0];
      TWordList w;
      int16_t n = 0;
      // The X merely fills the place of the file name; without it the splitter would take DOCS as
      // the name and not as the last level.
      ShortString f = Cfg_Qualify_Path((c.folder + "\\DOCS\\X").view());
      Cfg_Split_Path(f, n, w);
      for (int k = 3; k <= n; ++k) expected.push_back(w[k].str());
    }
    const char group = t.group == 0 ? c.folder[0] : t.group;
    EXPECT_TRUE(c.group(group).has_rules) << t.rule;
    const TIndexRule& r = c.rules[0];
    std::vector<std::string> levels;
    for (const auto& l : r.levels) levels.push_back(l.str());
    EXPECT_EQ(levels, expected) << t.rule;
    EXPECT_EQ(r.name_pattern.str(), t.name) << t.rule;
    // The field has a meaning only while the rule is in HERE, so it must be 0 again once the rule
    // has joined its group.
    EXPECT_EQ(r.home_group, 0);
    Cfg_Free();
  }
}

// A HERE rule on another drive is written back under that drive and reads
// back the same.
TEST_F(CfgTest, AbsoluteHereRulesAreWrittenUnderTheirDrive) {
  Write("Version 6\r\nASCII D:\\DATA\\*.TXT\r\nHTML /web/*.htm\r\nUNDER C:\\\r\nRTF C:\\R\\*.RTF\r\n");
  ReadCfg();
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  // Lists the rules by drive and not by number, because writing may regroup them and so change
  // their numbers. The drive letter goes in front of each text, since the rule text alone would
  // not show a rule that moved to another group.
  auto texts = [] {
    std::vector<std::string> t;
    for (char g : {'C', 'D'}) {
      const TRuleDriveGroup& grp = Cfg().group(g);
      // The has_rules test is needed in the loop condition: an empty group has first and last both
      // 0, so the range check alone would let n = 0 through and index the table at -1.
      for (int16_t n = grp.first; grp.has_rules && n <= grp.last; ++n)
        t.push_back(std::string(1, g) + " " + Cfg_Rule_Text(Cfg().rules[n - 1], true).str());
    }
    return t;
  };
  const std::vector<std::string> before = texts();
  // C: holds the HTML rule from HERE and then the RTF rule, D: the ASCII rule, so the D: text is
  // the third.
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[0].substr(0, 6), "C HTML");
  EXPECT_EQ(before[2].substr(0, 7), "D ASCII");
  Cfg_Write_File();
  const std::string text = Read();
  EXPECT_NE(text.find("UNDER D:\\\r\n  ASCII"), std::string::npos) << text;
  Cfg_Free();
  ReadCfg();
  EXPECT_EQ(texts(), before) << text;
}

}  // namespace
}  // namespace kelm
