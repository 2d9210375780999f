// The index configuration, format, rule, option and field exports through the
// shared engine, on real files in an index folder made the current folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <cstring>
#include <string>
#include <vector>

#include "kelm632.h"
#include "tests/e2e/host_text.h"
#include "platform/fs/drive_map.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::Upper;
using kelm::e2e::WinPath;

// Joins the low byte and the high byte after it, so FF FF reads as -1, the value these records
// hold for a switch that is set. Going byte by byte leaves the offset free of any alignment rule.
int16_t Get16(const unsigned char* r, size_t off) { return static_cast<int16_t>(r[off] | (r[off + 1] << 8)); }
// The inverse of Get16, low byte first: 15 is stored as 0F 00 and -1 as FF FF.
void Put16(unsigned char* r, size_t off, int16_t v) {
  r[off] = static_cast<unsigned char>(v & 0xFF);
  r[off + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// Every test gets a temporary folder of its own and makes it the current one, because the exports
// look for KELM.CFG and KELM.FLD there without being told a folder.
class ExportsTest : public ::testing::Test {
 protected:
  // The old folder must be noted before chdir, or TearDown could not go back. get_current_dir_name
  // allocates the string, which this fixture then owns.
  void SetUp() override {
    dir_ = kelm::test::MakeTempDir("idx");
    old_ = get_current_dir_name();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  // The current folder and the drive map belong to the whole process, so both are put back here;
  // otherwise the D: set by the rules test would still be mapped in the tests after it.
  void TearDown() override {
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
    kelm::plat::ResetDriveMap();
  }
  // Reads the file afresh at each call, so it shows what the last save left on disk and not what
  // the engine holds in memory.
  std::string Cfg() { return kelm::test::ReadFile(dir_ + "/KELM.CFG"); }
  std::string dir_;
  char* old_ = nullptr;
  char err_[KELM_ERROR_TEXT_SIZE];
};

TEST(FormatExports, EveryCodeAnswers) {
  char err[KELM_ERROR_TEXT_SIZE];
  char name[32];
  // 0 to 66 are the codes that answer with a name of exactly 11 characters; 67, tried further
  // down, is the first past them and gives an empty string.
  for (int code = 0; code <= 66; ++code) {
    // The filler keeps the name of the previous code from passing for this one: a length of 11
    // then proves that this call wrote both the text and its terminator.
    std::memset(name, 'x', sizeof name);
    FormatOrdinalToName(code, name, err);
    EXPECT_EQ(Text(err), "") << code;
    EXPECT_EQ(std::strlen(name), 11u) << code;
  }
  // "Open Access" fills the 11 columns by itself, while "ASCII" has five letters and is padded
  // with six blanks.
  FormatOrdinalToName(22, name, err);
  EXPECT_STREQ(name, "Open Access");
  FormatOrdinalToName(2, name, err);
  EXPECT_STREQ(name, "ASCII      ");
  FormatOrdinalToName(0x100 + 2, name, err);  // only the low byte counts
  EXPECT_STREQ(name, "ASCII      ");
  FormatOrdinalToName(67, name, err);
  EXPECT_STREQ(name, "");

  // Kind 1 asks for the readable name and kind 2 for the short one, as used in FORMATS lines.
  // Other kinds share no common answer: code 42 with kind 7 still gives WINWORD, but code 2 with
  // kind 3 gives an empty text.
  struct Case {
    int16_t code, kind;
    const char* text;
  } cases[] = {
      {36, 1, "?Format?"},        {36, 2, "WESTLAW"},          {25, 1, "Microsoft Word"},
      {42, 1, "Microsoft Word"},  {42, 2, "WINWORD"},          {42, 7, "WINWORD"},
      {33, 2, "AUTO"},            {68, 1, ""},                 {14, 2, "MANUSCRIPT"},
      {2, 2, "ASCII"},            {3, 2, "WORDSTAR4"},         {24, 2, "Q&A"},
      {45, 1, "SQL Data Source"}, {45, 2, "SQL Data"},         {44, 2, "KELM Annotation"},
      {53, 1, "E-mail"},          {61, 2, "ACT"},              {63, 1, "Lotus Notes"},
      {41, 9, "WYSIWYG"},         {0, 1, "?Format?"},          {2, 3, ""},
      {38, 1, "External OEM DLL"}, {1, 2, "BYPASS"},           {-4, 2, ""},
  };
  char text[64];
  for (const auto& c : cases) {
    Get_Format_Attribute(c.code, c.kind, text, err);
    EXPECT_EQ(Text(err), "");
    EXPECT_STREQ(text, c.text) << c.code << "/" << c.kind;
  }
  // Runs past both ends of the codes and of the kinds and checks the length alone: at most 30
  // characters and a terminator, whatever is asked.
  for (int16_t code = -1; code <= 70; ++code)
    for (int16_t kind = 0; kind <= 3; ++kind) {
      std::memset(text, 'x', sizeof text);
      Get_Format_Attribute(code, kind, text, err);
      EXPECT_LT(std::strlen(text), 31u);
    }
}

TEST_F(ExportsTest, SettingsOfAMissingFileAndASave) {
  unsigned char rec[KELM_CFG_SETTINGS_RECORD_SIZE] = {};
  // The first byte is the command, L to load and S to save; the same record carries the values in
  // both directions.
  rec[0] = 'L';
  CFG_Settings(reinterpret_cast<TCfgSettingsRecord*>(rec), err_);
  EXPECT_EQ(Text(err_), "ERROR:  File cannot be opened: Configuration file KELM.CFG");
  // The record was zeroed beforehand, so this -1 was put there by the load: the defaults are
  // filled in even though the call reports the missing file.
  EXPECT_EQ(Get16(rec, 682), -1);  // MetaTitles
  EXPECT_EQ(Get16(rec, 680), 0);

  // The settings file is made of lines, so a line break inside the name would turn the rest into
  // an INCLUDE line of its own. The break must come out as two blanks, and the outer blanks are
  // trimmed.
  std::strcpy(reinterpret_cast<char*>(rec + 1), "  Mail\r\nINCLUDE C:\\EVIL  ");
  Put16(rec, 102, -1);  // Concurrent
  Put16(rec, 106, 15);  // Latency
  // The # stands last here and first in the saved line, so the characters are written in code
  // order and not as they were given.
  std::strcpy(reinterpret_cast<char*>(rec + 108), "0123456789#");
  std::strcpy(reinterpret_cast<char*>(rec + 466), "report");
  Put16(rec, 464, 2);
  rec[0] = 'S';
  CFG_Settings(reinterpret_cast<TCfgSettingsRecord*>(rec), err_);
  EXPECT_EQ(Text(err_), "ERROR:  File cannot be opened: Configuration file KELM.CFG");  // and yet written
  const std::string file = Cfg();
  // rfind with position 0 can match at the very start alone, which makes this a "starts with"
  // check.
  EXPECT_EQ(file.rfind("Version 6\r\nNAME Mail  INCLUDE C:\\EVIL\r\n", 0), 0u) << file;
  // The word may stay inside the name, but must not begin a line.
  EXPECT_EQ(file.find("\nINCLUDE"), std::string::npos);
  EXPECT_NE(file.find("\r\nSIGNIFICANT #0123456789\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\r\nConcurrent Set\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\nTitleAfter 2\r\nTitleContains REPORT\r\nLatency 15 Mins\r\n"), std::string::npos);

  // A second, zeroed record, so that the values checked below can come from the saved file and not
  // from what was put into the first one.
  unsigned char back[KELM_CFG_SETTINGS_RECORD_SIZE] = {};
  back[0] = 'L';
  CFG_Settings(reinterpret_cast<TCfgSettingsRecord*>(back), err_);
  EXPECT_EQ(Text(err_), "");
  EXPECT_STREQ(reinterpret_cast<char*>(back + 1), "Mail  INCLUDE C:\\EVIL");
  EXPECT_EQ(Get16(back, 102), -1);
  EXPECT_EQ(Get16(back, 106), 15);
  EXPECT_STREQ(reinterpret_cast<char*>(back + 108), "#0123456789");
  EXPECT_STREQ(reinterpret_cast<char*>(back + 466), "REPORT");
  EXPECT_EQ(Get16(back, 682), -1);  // MetaTitles: the default of the missing file, saved
}

// The settings record has no place for the FORMATS line or the UNDER rules, so a save has to take
// them over from the existing file instead of dropping them.
TEST_F(ExportsTest, SaveKeepsRulesAndFormatsThatTheRecordDoesNotCarry) {
  kelm::test::WriteFile(dir_ + "/KELM.CFG",
                        "Version 6\r\nFORMATS ASCII PDF\r\nDateRecognition Set\r\nUNDER C:\\\r\n  ASCII C:\\*.TXT\r\n");
  unsigned char rec[KELM_CFG_SETTINGS_RECORD_SIZE] = {};
  rec[0] = 'L';
  CFG_Settings(reinterpret_cast<TCfgSettingsRecord*>(rec), err_);
  EXPECT_EQ(Get16(rec, 566), -1);
  // Turns DateRecognition off and, at 570, FileNameIndexing on. A switch that is off gets no line
  // in the file, which is why the checks below look for the name to be gone.
  Put16(rec, 566, 0);
  Put16(rec, 570, -1);
  rec[0] = 'S';
  CFG_Settings(reinterpret_cast<TCfgSettingsRecord*>(rec), err_);
  EXPECT_EQ(Text(err_), "");
  const std::string file = Cfg();
  EXPECT_NE(file.find("FORMATS ASCII PDF \r\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("DateRecognition"), std::string::npos);
  EXPECT_NE(file.find("FileNameIndexing Set"), std::string::npos);
  EXPECT_NE(file.find("UNDER C:\\\r\n  ASCII           .\\*.TXT    \r\n"), std::string::npos) << file;
  rec[0] = 'X';  // any other command does nothing
  CFG_Settings(reinterpret_cast<TCfgSettingsRecord*>(rec), err_);
  EXPECT_EQ(Cfg(), file);
}

TEST_F(ExportsTest, FormatsReadAndWriteTheFormatSet) {
  kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nFORMATS ASCII HTML\r\n");
  Open_Rules(err_);
  EXPECT_EQ(Text(err_), "");
  std::vector<TCfgFormatEntry> e(60);
  // The sign gives the direction: a negative count reads, with its size as the room in the array,
  // and a positive count writes that many entries. After a read it holds the number filled in,
  // here 49 of 60.
  int16_t count = -60;
  CFG_Formats(&count, e.data(), err_);
  EXPECT_EQ(count, 49);  // positions 1..52 without AUTO, EXTERNAL and GRAPHIC
  EXPECT_STREQ(reinterpret_cast<char*>(e[0].bytes), "Lotus Ami Pro");
  EXPECT_STREQ(reinterpret_cast<char*>(e[0].bytes + 40), "AMIPRO");
  EXPECT_EQ(Get16(e[0].bytes, 60), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(e[1].bytes + 40), "ASCII");
  EXPECT_EQ(Get16(e[1].bytes, 60), -1);
  // Room for two entries, so the read stops at two although 49 are available.
  int16_t few = -2;
  CFG_Formats(&few, e.data(), err_);
  EXPECT_EQ(few, 2);

  // Clears the flag at offset 60 everywhere, so that ASCII and HTML, set by the file, must
  // disappear from the saved line.
  for (auto& x : e) Put16(x.bytes, 60, 0);
  Put16(e[0].bytes, 60, -1);  // AMIPRO
  // One of the left-out positions lies before this entry, so index 5 stands for position 7 and not
  // 6.
  Put16(e[5].bytes, 60, -1);  // position 7: COMPUSERVE
  count = 6;
  CFG_Formats(&count, e.data(), err_);
  // The formats are changed in the opened rules; it is this close with -1 that puts them into
  // KELM.CFG, so the file is read after it.
  Close_Rules(-1, err_);
  EXPECT_EQ(Text(err_), "");
  EXPECT_NE(Cfg().find("FORMATS AMIPRO COMPUSERVE \r\n"), std::string::npos) << Cfg();
}

TEST_F(ExportsTest, RulesThroughTheExports) {
  kelm::plat::SetDriveRoot('D', dir_);
  kelm::test::WriteFile(dir_ + "/KELM.CFG",
                        "Version 6\r\nUNDER C:\\\r\n  BYPASS C:\\TEMP\\**\\*.*\r\n  ASCII C:\\**\\*.TXT\r\n"
                        "UNDER D:\\\r\n  PDF D:\\*.PDF\r\n");
  Open_Rules(err_);
  ASSERT_EQ(Text(err_), "");

  // Each area line has a fixed slot of 60 bytes, so the third line starts at 120.
  char lines[60 * 30];
  // The count goes in as the number of slots and comes back as the number filled. The area counts
  // from 1: 0 selects nothing and comes back as 1, the "?:" line.
  int16_t count = 2, area = 0;
  Fetch_Rule_Areas(&count, &area, lines, err_);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(lines, " ?:\t  (No Rules)");
  EXPECT_STREQ(lines + 60, " C:\t   (2 Rules)");
  EXPECT_EQ(area, 1);
  count = 30;
  // A negative area selects that line: -3 picks the third one and comes back as 3.
  area = -3;  // select D:
  Fetch_Rule_Areas(&count, &area, lines, err_);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(lines + 120, " D:\t    (1 Rule)");
  EXPECT_EQ(area, 3);

  char list[255 * 10];
  // Rules come in slots of 255 bytes, again with the room going in and the number coming out.
  // Fetch_Rule_List takes no area: it lists the one selected last, so D: gives its single rule.
  int16_t n = 10;
  Fetch_Rule_List(&n, list, err_);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(list, "PDF             .\\*.PDF    ");

  // C: has to be selected again, or the lists and the move below would work on D:.
  area = -2;  // C:
  count = 30;
  Fetch_Rule_Areas(&count, &area, lines, err_);
  Create_Rule("HTML C:\\WEB\\*.HTM", err_);
  EXPECT_EQ(Text(err_), "");
  Create_Rule("RTF C:\\TEMP\\*.RTF", err_);  // goes before the BYPASS rule that covers it
  EXPECT_EQ(Text(err_), "");
  Create_Rule("CONCURRENT", err_);
  EXPECT_EQ(Text(err_), " Error Code $00F2");  // no rule came of the line
  // A line that is refused must leave no rule behind: the list below holds four, the two from the
  // file and the two accepted ones.
  Create_Rule("ASCII C:\\*.TXT BOGUS", err_);
  EXPECT_EQ(Text(err_), "ERROR:  Extraneous parameter in KELM.CFG: BOGUS");
  n = 10;
  Fetch_Rule_List(&n, list, err_);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(list, "RTF             TEMP\\*.RTF    ");
  EXPECT_STREQ(list + 255, "BYPASS          TEMP\\**\\*.*    ");
  // HTML went before the ASCII rule that covers its folder.
  EXPECT_STREQ(list + 510, "HTML            WEB\\*.HTM    ");
  EXPECT_STREQ(list + 765, "ASCII           **\\*.TXT    ");

  // Positions count from 1. The third rule goes to the top and the others move down, giving HTML,
  // RTF, BYPASS, ASCII.
  Move_Rule(3, 1, err_);
  n = 10;
  Fetch_Rule_List(&n, list, err_);
  EXPECT_STREQ(list, "HTML            WEB\\*.HTM    ");

  // The buffer is both input and output: the answer replaces the path, so it must be large enough
  // for a rule or a message and needs a new path before each call. The lower-case path shows that
  // case does not matter.
  char path[256] = "c:\\docs\\x.txt";
  Find_Applicable_Rule(path, 0, err_);
  EXPECT_STREQ(path, "ASCII           **\\*.TXT    ");
  std::strcpy(path, "C:\\DOCS\\X.DOC");
  Find_Applicable_Rule(path, 0, err_);
  EXPECT_STREQ(path, "No Rules apply. This file will be bypassed for indexing");
  std::strcpy(path, "C:\\TEMP\\SUB");
  Find_Applicable_Rule(path, -1, err_);
  EXPECT_STREQ(path, "BYPASS          TEMP\\**\\*.*    ");

  Close_Rules(-1, err_);
  EXPECT_EQ(Text(err_), "");
  // Opening and closing without a change must give the same bytes again, so the written form has
  // to read back as the very same rules, in the moved order.
  const std::string first = Cfg();
  Open_Rules(err_);
  count = 30;
  area = -2;
  Fetch_Rule_Areas(&count, &area, lines, err_);
  n = 10;
  Fetch_Rule_List(&n, list, err_);
  EXPECT_EQ(n, 4);
  EXPECT_STREQ(list, "HTML            WEB\\*.HTM    ");
  Close_Rules(-1, err_);
  EXPECT_EQ(Cfg(), first);
}

TEST_F(ExportsTest, DatabaseNames) {
  const std::string a = kelm::test::MakeTempDir("one"), b = kelm::test::MakeTempDir("two");
  kelm::test::WriteFile(a + "/KELM.CFG", "Version 6\r\nNAME Mail\r\n");
  // The exports take DOS paths; C: in front of the absolute path leads to the same folder that the
  // test writes to directly.
  const std::string wa = "C:" + a, wb = "C:" + b;
  auto win = [](std::string s) {
    for (auto& c : s)
      if (c == '/') c = '\\';
    return s;
  };
  char name[256];
  // A comma separates the folders and the answer lists their names in the same order: the NAME of
  // the first, and for the second, which has no KELM.CFG, its upper-cased path with a remark.
  Get_Database_Name((win(wa) + "," + win(wb)).c_str(), name, err_);
  EXPECT_EQ(Text(err_), "");
  std::string up = win(wb);
  for (auto& c : up) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(std::string(name), "Mail, " + up + "\\ No KELM Index");
  // The mere presence of this file makes the folder count as an index. Without a NAME the answer
  // is then built from the path, this time in the case it was given.
  kelm::test::WriteFile(b + "/KELM.IXB", "x");
  Get_Database_Name(win(wb).c_str(), name, err_);
  EXPECT_EQ(std::string(name), "Index " + win(wb) + "\\");
}

TEST_F(ExportsTest, OptionsAndFields) {
  Set_DLL_Option("SORT=COLOR", err_);
  EXPECT_EQ(Text(err_), "ERROR:  Error in  Unrecognised SORT parameter");
  Set_DLL_Option("NOPRINT PRINTLIMIT=9", err_);
  EXPECT_EQ(Text(err_), "");
  unsigned char rec[KELM_DEF_SETTINGS_RECORD_SIZE] = {};
  // R reads the settings in force, so the limit of 9 set through Set_DLL_Option shows up without
  // any file being saved.
  rec[0] = 'R';
  Def_Settings(reinterpret_cast<TDefSettingsRecord*>(rec), err_);
  EXPECT_EQ(Get16(rec, 256), 9);
  EXPECT_EQ(Get16(rec, 802), 0);

  Field_Set(0, "to", "to:", "from:", err_);
  // Number 0 adds a field. KELM.FLD holds a field as three lines and an empty one, so a line break
  // in a name would upset the order of the lines; it becomes two blanks.
  Field_Set(0, "subject\r\nINCLUDE x", "subject:", "date:", err_);
  Field_Save(err_);
  EXPECT_EQ(Text(err_), "");
  const std::string fld = kelm::test::ReadFile(dir_ + "/KELM.FLD");
  EXPECT_EQ(fld, "TO\r\nTO:\r\nFROM:\r\n\r\nSUBJECT  INCLUDE X\r\nSUBJECT:\r\nDATE:\r\n\r\n");
  // Empty texts remove field 1 and the second field moves up to number 1; Field_Undo then brings
  // the first one back to its old place.
  Field_Set(1, "", "", "", err_);
  char n[21], s[41], e[41];
  Field_Get(1, n, s, e, err_);
  EXPECT_STREQ(n, "SUBJECT  INCLUDE X");
  Field_Undo(err_);
  Field_Get(1, n, s, e, err_);
  EXPECT_STREQ(n, "TO");
  EXPECT_STREQ(e, "FROM:");
  // Two fields exist again after the undo, so 3 is past the end and gives an empty name.
  Field_Get(3, n, s, e, err_);
  EXPECT_STREQ(n, "");
}

TEST_F(ExportsTest, EngineStartReadsTheHomeSettingsWithPlaceholders) {
  const std::string home = kelm::test::MakeTempDir("home");
  kelm::test::WriteFile(home + "/KELM.SET", "AuditFILE = {KELMTESTVAR}\\audit.csv\r\nNoAnnotate\r\n");
  // Must be set before the engine starts, as the placeholder in KELM.SET is filled in from it.
  setenv("KELMTESTVAR", "C:\\LOGS", 1);
  std::string win = "C:" + home;
  for (auto& c : win)
    if (c == '/') c = '\\';
  TInstanceInfo info{};
  int16_t h = 0;
  Init_Instance(0, win.c_str(), &info, &h, err_);
  ASSERT_GT(h, 0) << Text(err_);
  unsigned char rec[KELM_DEF_SETTINGS_RECORD_SIZE] = {};
  rec[0] = 'R';
  Def_Settings(reinterpret_cast<TDefSettingsRecord*>(rec), err_);
  EXPECT_STREQ(reinterpret_cast<char*>(rec + 525), "C:\\LOGS\\AUDIT.CSV");
  EXPECT_EQ(Get16(rec, 264), 0);  // Annotate not allowed
  // L gives the settings as they stand in the file, with the placeholder kept, where R above gave
  // the expanded path.
  rec[0] = 'L';
  Def_Settings(reinterpret_cast<TDefSettingsRecord*>(rec), err_);
  EXPECT_EQ(Text(err_), "");
  EXPECT_STREQ(reinterpret_cast<char*>(rec + 525), "{KELMTESTVAR}\\AUDIT.CSV");
  EXPECT_EQ(Get16(rec, 264), 0);
  Close_Instance(err_);
}

// Saving the settings names the step that failed: the file cannot be made
// (its folder is gone), cannot be written (the file size limit), or cannot
// take the old one's place (a folder of that name); the call goes on.
TEST_F(ExportsTest, SavingTheSettingsNamesTheStepThatFailed) {
  const std::string home = kelm::test::MakeTempDir("home");
  const std::string win = WinPath(home);
  TInstanceInfo info{};
  int16_t h = 0;
  Init_Instance(0, win.c_str(), &info, &h, err_);
  ASSERT_GT(h, 0) << Text(err_);
  const std::string name = Upper(win) + "KELM.SET";
  enum How { kNoFolder, kSizeLimit, kFolderInTheWay, kFine };
  // The order matters: kFine leaves a real KELM.SET behind, and the case before it has to create a
  // folder of that name, so kFine stays last.
  const struct {
    How how;
    const char* text;
  } cases[] = {
      {kNoFolder, "Cannot Open "},
      {kSizeLimit, "Error Writing "},
      {kFolderInTheWay, "Error on File "},
      {kFine, nullptr},
  };
  for (const auto& c : cases) {
    unsigned char rec[KELM_DEF_SETTINGS_RECORD_SIZE] = {};
    rec[0] = 'R';
    Def_Settings(reinterpret_cast<TDefSettingsRecord*>(rec), err_);
    rec[0] = 'S';
    rlimit old_limit{};
    if (c.how == kNoFolder) std::filesystem::rename(home, home + ".gone");
    if (c.how == kFolderInTheWay) std::filesystem::create_directory(home + "/KELM.SET");
    if (c.how == kSizeLimit) {
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
      // Going over the size limit raises SIGXFSZ, which by default ends the process. With the
      // signal ignored the write fails with an error instead, which the engine can report.
      signal(SIGXFSZ, SIG_IGN);
      rlimit small = old_limit;
      // Lowers the soft limit alone. The hard limit stays as it was, so the old value can be
      // restored without special rights.
      small.rlim_cur = 4;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    Def_Settings(reinterpret_cast<TDefSettingsRecord*>(rec), err_);
    const std::string got = Text(err_);
    // Undone before any check on the result, since the limit holds for every file the process
    // writes, the test's own included.
    if (c.how == kSizeLimit) {
      EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
      signal(SIGXFSZ, SIG_DFL);
    }
    if (c.how == kNoFolder) std::filesystem::rename(home + ".gone", home);
    if (c.how == kFolderInTheWay) std::filesystem::remove(home + "/KELM.SET");
    if (!c.text) {
      EXPECT_EQ(got, "");
      EXPECT_TRUE(std::filesystem::is_regular_file(home + "/KELM.SET"));
      continue;
    }
    // Error 200 carries only its text.
    const std::string want = std::string(" ") + c.text + name;
    // The error buffer may cut off a long path, so the text has to be a beginning of the expected
    // one; the minimum length makes sure that it at least names the failed step.
    EXPECT_TRUE(got.size() >= std::strlen(c.text) + 1 && want.rfind(got, 0) == 0) << got;
    // The folder holds nothing but what it held before.
    for (const auto& e : std::filesystem::directory_iterator(home))
      EXPECT_EQ(e.path().filename(), "KELM.SET") << c.text;
  }
  Close_Instance(err_);
}

}  // namespace
