// The utility exports as a caller uses them: copies, the checksum, file and
// path tests, the clipboard text and the foreign-file-system switch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/fs/drive_map.h"
#include "platform/win/clipboard.h"
#include "tests/support/test_env.h"

namespace {

// Each buffer starts with a value the call must overwrite or leave alone, so a call that does
// nothing fails as surely as one that writes too much.
TEST(UtilityExports, CopiesAndTheChecksum) {
  // 40000 is past the top of a signed 16-bit count (32767), so a length narrowed to that width
  // would fail here.
  std::vector<char> from(40000), to(40000, 0);
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<char>(i * 7);
  // The source comes first and the target second, the reverse of memcpy.
  MoveMem(from.data(), to.data(), 40000);
  EXPECT_EQ(from, to);
  char dest[8] = "unset";
  // A count of 0, and the -3 below, must write nothing, not even a terminator.
  GlobalHandleToString(reinterpret_cast<intptr_t>("abcdefg"), dest, 0);
  EXPECT_STREQ(dest, "unset");
  GlobalHandleToString(reinterpret_cast<intptr_t>("abcdefg"), dest, -3);
  EXPECT_STREQ(dest, "unset");
  // Three bytes are copied and no terminator follows: "unset" becomes "xyz" plus the old "et".
  GlobalHandleToString(reinterpret_cast<intptr_t>("xyz"), dest, 3);
  EXPECT_STREQ(dest, "xyzet");
  int32_t sum = -1;
  CheckSum(&sum, "abc", 3);
  EXPECT_EQ(sum, 0x69810);
  // An empty input still stores a result: the sum left by the call above is replaced by 0.
  CheckSum(&sum, "abc", 0);
  EXPECT_EQ(sum, 0);
  int v = 0;
  EXPECT_EQ(VarPtr(&v), reinterpret_cast<intptr_t>(&v));
  // Nothing is returned to compare; the test just needs the call to come back.
  locallock(5);
}

TEST(UtilityExports, FilesPathsAndTheSwitch) {
  const std::string dir = kelm::test::MakeTempDir("util");
  kelm::test::WriteFile(dir + "/here.txt", "x");
  const std::string win = *kelm::plat::NativeToWin(dir);
  // Found is -1 and not found is 0, so a caller must not test for 1.
  EXPECT_EQ(ExistFile((win + "\\here.txt").c_str()), -1);
  EXPECT_EQ(ExistFile(("  " + win + "\\here.txt  ").c_str()), -1);
  EXPECT_EQ(ExistFile(win.c_str()), 0) << "a folder is no file";
  EXPECT_EQ(ExistFile((win + "\\none.txt").c_str()), 0);
  char name[KELM_TEXT_BUFFER_SIZE] = {};
  std::snprintf(name, sizeof name, "%s\\here.txt", win.c_str());
  // The buffer is both input and answer: a name that is found stays as a full path, one that is
  // not comes back empty.
  ExistOnPath(name);
  EXPECT_EQ(std::string(name), win + "\\here.txt");
  std::snprintf(name, sizeof name, "no-such-file-anywhere.kelm");
  ExistOnPath(name);
  EXPECT_EQ(std::string(name), "");
  char err[KELM_ERROR_TEXT_SIZE + 1] = {};
  std::snprintf(name, sizeof name, "%s\\here.txt", win.c_str());
  Convert_Lfn_To_Sfn(name, err);
  EXPECT_EQ(std::string(name), win + "\\here.txt");
  // 0x101 has bits set above the low byte, yet the answer must be 1 and not 257.
  EXPECT_EQ(EXT_Foreign_File_System(0x101), 1);
  EXPECT_EQ(EXT_Foreign_File_System(0), 0);
}

TEST(UtilityExports, ClipboardTextIsBuiltALineAtATime) {
  // The extra zeroed byte keeps the buffer terminated for EXPECT_STREQ even if the call fills the
  // whole error field.
  char err[KELM_ERROR_TEXT_SIZE + 1] = {};
  // Known text is put on the clipboard first, so the calls without a start can be shown to leave
  // it unchanged.
  kelm::plat::SetClipboardText(kelm::plat::CF_OEMTEXT, "before");
  ClipBoardAccess(2, "a line without a start", err);
  ClipBoardAccess(3, nullptr, err);
  std::string got;
  ASSERT_TRUE(kelm::plat::GetClipboardText(kelm::plat::CF_OEMTEXT, &got));
  EXPECT_EQ(got, "before") << "lines and a hand-over without a start do nothing";
  // Code 1 starts a text, 2 adds a line and 3 hands the text to the clipboard.
  ClipBoardAccess(1, nullptr, err);
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    // Counting from 100000 keeps the number six digits wide: 21 characters and CR LF make 23 bytes
    // a line, 6900 in all.
    const std::string line = "line " + std::to_string(100000 + i) + " of twenty";
    ClipBoardAccess(2, line.c_str(), err);
    expected += line + "\r\n";
  }
  ClipBoardAccess(3, nullptr, err);
  EXPECT_STREQ(err, "");
  ASSERT_TRUE(kelm::plat::GetClipboardText(kelm::plat::CF_OEMTEXT, &got));
  EXPECT_EQ(got, expected);
}

// An activation entry in the audit file: quotes inside doubled, the line cut
// at 160 characters with its closing quote, and an empty line only after a
// line of at most 158.
TEST(UtilityExports, AuditLinesAreCutAt160AndOnlyShortOnesTakeAnEmptyLine) {
  const std::string home = kelm::test::MakeTempDir("audit");
  const std::string win = *kelm::plat::NativeToWin(home);
  const std::string uid(80, 'u');
  // The settings must be on disk before Init_Instance is given this folder.
  kelm::test::WriteFile(home + "/KELM.SET", "AuditOn\r\nAuditActivates\r\nAuditFILE = " + win +
                                                "\\AUDIT.CSV\r\nAuditUID = \"" + uid + "\"\r\n");
  char err[KELM_ERROR_TEXT_SIZE] = {};
  TInstanceInfo info{};
  int16_t h = 0;
  Init_Instance(0, win.c_str(), &info, &h, err);
  ASSERT_GT(h, 0);
  // This part is 95 characters long, and the date and time fields before it take 24. With the
  // closing quote, a field of n characters gives a line of 120 + n: 38 makes 158, 40 makes 160,
  // and 60 has to lose 20.
  const std::string head = "\"" + uid + "\",\"ACTIVATE\",\"";
  const struct {
    std::string text;
    std::string field;  // the text's field as written
    bool empty_line;
  } cases[] = {
      {"short", "short", true},
      {std::string(38, 'a'), std::string(38, 'a'), true},   // 158 characters
      {std::string(39, 'b'), std::string(39, 'b'), false},  // 159
      {std::string(40, 'c'), std::string(40, 'c'), false},  // 160: nothing lost
      {std::string(60, 'd'), std::string(40, 'd'), false},  // cut
      {"say \"hi\"", "say \"\"hi\"\"", true},
  };
  for (const auto& c : cases) {
    Audit_Activate(c.text.c_str(), err);
    EXPECT_EQ(err[0], '\0');
  }
  // The instance is closed before the file is read back.
  Close_Instance(err);
  const std::string all = kelm::test::ReadFile(home + "/AUDIT.CSV");
  size_t at = 0;
  for (const auto& c : cases) {
    // "date","time", then the fields of the entry.
    const size_t start = all.find(head, at);
    ASSERT_NE(start, std::string::npos) << all;
    // The cases share one head, so the search goes on from where the last entry ended.
    const size_t end = all.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    // The head stands mid-line; going back to the previous line feed brings in the date and time,
    // which count towards the 160.
    const size_t nl = all.rfind('\n', start);
    const size_t line_start = nl == std::string::npos ? 0 : nl + 1;
    const std::string line = all.substr(line_start, end - line_start);
    // Comparing through to the end of the line also proves that the closing quote survived the
    // cut.
    EXPECT_EQ(line.substr(line.find(head)), head + c.field + "\"") << line;
    EXPECT_LE(line.size(), 160u);
    EXPECT_EQ(all.compare(end, 4, "\r\n\r\n") == 0, c.empty_line) << line.size() << " " << c.text;
    // Steps over CR LF, or over two of them where an empty line follows.
    at = end + (c.empty_line ? 4 : 2);
  }
}

}  // namespace
