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

TEST(UtilityExports, CopiesAndTheChecksum) {
  std::vector<char> from(40000), to(40000, 0);
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<char>(i * 7);
  MoveMem(from.data(), to.data(), 40000);
  EXPECT_EQ(from, to);
  char dest[8] = "unset";
  GlobalHandleToString(reinterpret_cast<intptr_t>("abcdefg"), dest, 0);
  EXPECT_STREQ(dest, "unset");
  GlobalHandleToString(reinterpret_cast<intptr_t>("abcdefg"), dest, -3);
  EXPECT_STREQ(dest, "unset");
  GlobalHandleToString(reinterpret_cast<intptr_t>("xyz"), dest, 3);
  EXPECT_STREQ(dest, "xyzet");
  int32_t sum = -1;
  CheckSum(&sum, "abc", 3);
  EXPECT_EQ(sum, 0x69810);
  CheckSum(&sum, "abc", 0);
  EXPECT_EQ(sum, 0);
  int v = 0;
  EXPECT_EQ(VarPtr(&v), reinterpret_cast<intptr_t>(&v));
  locallock(5);
}

TEST(UtilityExports, FilesPathsAndTheSwitch) {
  const std::string dir = kelm::test::MakeTempDir("util");
  kelm::test::WriteFile(dir + "/here.txt", "x");
  const std::string win = *kelm::plat::NativeToWin(dir);
  EXPECT_EQ(ExistFile((win + "\\here.txt").c_str()), -1);
  EXPECT_EQ(ExistFile(("  " + win + "\\here.txt  ").c_str()), -1);
  EXPECT_EQ(ExistFile(win.c_str()), 0) << "a folder is no file";
  EXPECT_EQ(ExistFile((win + "\\none.txt").c_str()), 0);
  char name[KELM_TEXT_BUFFER_SIZE] = {};
  std::snprintf(name, sizeof name, "%s\\here.txt", win.c_str());
  ExistOnPath(name);
  EXPECT_EQ(std::string(name), win + "\\here.txt");
  std::snprintf(name, sizeof name, "no-such-file-anywhere.kelm");
  ExistOnPath(name);
  EXPECT_EQ(std::string(name), "");
  char err[KELM_ERROR_TEXT_SIZE + 1] = {};
  std::snprintf(name, sizeof name, "%s\\here.txt", win.c_str());
  Convert_Lfn_To_Sfn(name, err);
  EXPECT_EQ(std::string(name), win + "\\here.txt");
  EXPECT_EQ(EXT_Foreign_File_System(0x101), 1);
  EXPECT_EQ(EXT_Foreign_File_System(0), 0);
}

TEST(UtilityExports, ClipboardTextIsBuiltALineAtATime) {
  char err[KELM_ERROR_TEXT_SIZE + 1] = {};
  kelm::plat::SetClipboardText(kelm::plat::CF_OEMTEXT, "before");
  ClipBoardAccess(2, "a line without a start", err);
  ClipBoardAccess(3, nullptr, err);
  std::string got;
  ASSERT_TRUE(kelm::plat::GetClipboardText(kelm::plat::CF_OEMTEXT, &got));
  EXPECT_EQ(got, "before") << "lines and a hand-over without a start do nothing";
  ClipBoardAccess(1, nullptr, err);
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string line = "line " + std::to_string(100000 + i) + " of twenty";
    ClipBoardAccess(2, line.c_str(), err);
    expected += line + "\r\n";
  }
  ClipBoardAccess(3, nullptr, err);
  EXPECT_STREQ(err, "");
  ASSERT_TRUE(kelm::plat::GetClipboardText(kelm::plat::CF_OEMTEXT, &got));
  EXPECT_EQ(got, expected);
}

}  // namespace
