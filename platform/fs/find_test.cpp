/*
 * Checks the wildcard matcher on its own through a table of pattern and name pairs, then runs
 * whole searches over a real temporary folder tree. The fixture builds that tree and maps it to
 * drive T, so the searches go through Windows-form paths while the set-up works on native ones.
 * Its List helper takes a search from FindFirst through FindNext to FindClose and flattens the
 * entries to strings, which lets a test compare names, attributes and order in one step. Tests
 * that need sizes, times, inodes or readability look at the FindEntry directly.
 */
#include "platform/fs/find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fs/dos_time.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/errors.h"
#include "platform/fs/file_ops.h"
#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

// Patterns are translated before matching, which explains the odd rows. "*.*" matches "readme"
// because the first star takes the whole name, the translated dot matches at the end, and the last
// star takes nothing. "a?b" fails on "a.b" because "?" takes no character at a dot, leaving "b" to
// be compared with ".". In the closing check Match fills a table of 62 by 201 cells, where plain
// backtracking over 60 stars would blow up.
TEST(PatternTest, WindowsWildcardRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "readme", true},      {"*.*", "a.b", true},         {"*.*", ".", true},
      {"*.", "readme", true},       {"*.", "a.txt", false},       {"*.TXT", "x.txt", true},
      {"*.TXT", "x.txt.bak", false}, {"*.txt", "a.b.txt", true},  {"*.TXT", ".", false},
      {"?", "a", true},             {"?", "ab", false},           {"??.txt", "a.txt", true},
      {"a?b", "a.b", false},        {"a?b", "axb", true},         {"K*.IX?", "KELM.IXA", true},
      {"K*.IX?", "kelm.ix", true},  {"K*.IX?", "KELM.IXAB", false}, {"*", "...", true},
      {"*a", "bca", true},          {"a*", "A", true},            {"*.TXT", "txt", false},
      {"x", "X", true},             {"x", "xy", false},           {"*.D?X", "Inbox.dbx", true},
      {"**.*.*", "a.b", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  // Long inputs stay polynomial.
  EXPECT_FALSE(MatchesPattern(std::string(60, '*') + "b", std::string(200, 'a')));
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelm::test::MakeTempDir("find");
    ASSERT_TRUE(SetDriveRoot('T', dir_));
    std::string t = dir_ + "/tree";
    kelm::test::WriteFile(t + "/Readme.TXT", "hello");
    kelm::test::WriteFile(t + "/notes.txt", "n");
    kelm::test::WriteFile(t + "/.hidden", "h");
    kelm::test::WriteFile(t + "/ro.txt", "r");
    // Without write permission the file is expected to carry the read-only attribute as well as
    // archive.
    chmod((t + "/ro.txt").c_str(), 0444);
    kelm::test::WriteFile(t + "/sub/inner.txt", "i");
    kelm::test::WriteFile(t + "/.hdir/x", "x");
    // A backslash is an ordinary character in a native name, so this is one file in tree;
    // FindFirst skips it, and no expected listing holds it.
    kelm::test::WriteFile(t + "/back\\slash", "b");
    // Neither a regular file nor a folder: it stands for the system attribute.
    mkfifo((t + "/pipe").c_str(), 0666);
    // Examine follows links, so its stat fails here and the entry is left out under every mask.
    symlink("nowhere", (t + "/dangling").c_str());
  }
  void TearDown() override {
    SetDriveRoot('T', "");
    SetDriveRoot('R', "");
  }

  // "name:attributes" of every entry found.
  std::vector<std::string> List(const std::string& pattern, uint32_t mask, int* first_rc = nullptr) {
    std::vector<std::string> out;
    FindEntry e;
    int32_t h = 0;
    int rc = FindFirst(pattern, mask, &e, &h);
    // Keeps FindFirst's own result, because rc is overwritten by FindNext in the loop.
    if (first_rc) *first_rc = rc;
    while (rc == kFsOk) {
      out.push_back(e.name + ":" + std::to_string(e.attributes));
      rc = FindNext(h, &e);
    }
    // A search that started must end with "no more files"; one that failed at once must have left
    // the handle at 0, which FindClose accepts.
    EXPECT_TRUE(rc == kFsNoMoreFiles || h == 0);
    EXPECT_EQ(FindClose(h), kFsOk);
    return out;
  }

  std::string dir_;
};

using V = std::vector<std::string>;

TEST_F(FindTest, AttributeMasksSelectEntries) {
  const std::string A = std::to_string(kAttrArchive), D = std::to_string(kAttrDirectory);
  const std::string RO = std::to_string(kAttrArchive | kAttrReadOnly);
  const std::string HA = std::to_string(kAttrArchive | kAttrHidden);
  const std::string HD = std::to_string(kAttrDirectory | kAttrHidden);
  const std::string SYS = std::to_string(kAttrSystem);
  // The order is that of the folded names: by plain byte order "Readme.TXT" would come before
  // "notes.txt".
  EXPECT_EQ(List("T:\\tree\\*.*", 0), (V{"notes.txt:" + A, "Readme.TXT:" + A, "ro.txt:" + RO}));
  // The read-only bit is not among the four that can exclude an entry, so adding it to the mask
  // changes nothing.
  EXPECT_EQ(List("T:\\TREE\\*.*", kAttrReadOnly), List("T:\\tree\\*.*", 0));
  EXPECT_EQ(List("T:\\tree\\*.*", kAttrDirectory),
            (V{".:" + D, "..:" + D, "notes.txt:" + A, "Readme.TXT:" + A, "ro.txt:" + RO,
               "sub:" + D}));
  // .hdir is both hidden and a folder, so it needs both bits; the pipe stays out because the
  // system bit is still missing.
  EXPECT_EQ(List("T:\\tree\\*.*", kAttrDirectory | kAttrHidden | kAttrReadOnly),
            (V{".:" + D, "..:" + D, ".hdir:" + HD, ".hidden:" + HA, "notes.txt:" + A,
               "Readme.TXT:" + A, "ro.txt:" + RO, "sub:" + D}));
  EXPECT_EQ(List("T:\\tree\\p*", kAttrSystem), (V{"pipe:" + SYS}));
  EXPECT_EQ(List("T:\\tree\\p*", 0), V{});
  EXPECT_EQ(List("T:\\tree\\*.TXT", kAttrAnyFile),
            (V{"notes.txt:" + A, "Readme.TXT:" + A, "ro.txt:" + RO}));
}

TEST_F(FindTest, SingleNamesRootsAndFailures) {
  const std::string A = std::to_string(kAttrArchive), D = std::to_string(kAttrDirectory);
  EXPECT_EQ(List("T:\\tree\\README.TXT", 0), (V{"Readme.TXT:" + A}));
  EXPECT_EQ(List("T:\\TREE\\SUB", 0), V{});
  EXPECT_EQ(List("T:\\TREE\\SUB", kAttrDirectory), (V{"sub:" + D}));
  EXPECT_EQ(List("T:\\tree\\.hidden", 0), V{});  // Path_File_Exists' view: hidden is absent
  // A drive root lists no "." and "..".
  ASSERT_TRUE(SetDriveRoot('R', dir_ + "/tree/sub"));
  EXPECT_EQ(List("R:\\*.*", kAttrDirectory), (V{"inner.txt:" + A}));
  EXPECT_EQ(List("T:\\tree\\sub\\*", kAttrDirectory), (V{".:" + D, "..:" + D, "inner.txt:" + A}));

  int rc;
  List("T:\\tree\\*.zip", kAttrAnyFile, &rc);
  EXPECT_EQ(rc, kFsFileNotFound);
  List("T:\\nowhere\\*.*", kAttrAnyFile, &rc);
  EXPECT_EQ(rc, kFsPathNotFound);
  List("Q:\\*.*", kAttrAnyFile, &rc);
  EXPECT_EQ(rc, kFsPathNotFound);
  // Wildcards are accepted in the last component only.
  List("T:\\tr*\\*.*", kAttrAnyFile, &rc);
  EXPECT_EQ(rc, kFsInvalidName);
  List("T:\\tree\\", kAttrAnyFile, &rc);
  EXPECT_EQ(rc, kFsFileNotFound);
  FindEntry e;
  // Handles count up from 1, so a number this high is not open here.
  EXPECT_EQ(FindNext(987654, &e), kFsInvalidHandle);
  EXPECT_EQ(FindClose(987654), kFsInvalidHandle);
}

TEST_F(FindTest, EntriesCarrySizesAndDosTimesThatRoundTrip) {
  DosDateTime when{2005, 3, 7, 13, 45, 11};  // odd seconds round down
  uint32_t stamp = PackDosTime(when);
  ASSERT_NE(stamp, 0u);
  ASSERT_EQ(SetWriteTime("T:\\tree\\readme.txt", 0), kFsOk);
  time_t t;
  ASSERT_TRUE(DosTimeToUnix(stamp, &t));
  ASSERT_EQ(SetWriteTime("T:\\tree\\readme.txt", int64_t{t} * 1'000'000'000), kFsOk);
  FindEntry e;
  int32_t h;
  // Of the names in the tree only Readme.TXT fits, so the next FindNext must already report the
  // end.
  ASSERT_EQ(FindFirst("T:\\tree\\RE*.TXT", 0, &e, &h), kFsOk);
  EXPECT_EQ(e.name, "Readme.TXT");
  EXPECT_EQ(e.size, 5);
  EXPECT_EQ(e.dos_time, stamp);
  DosDateTime back;
  ASSERT_TRUE(UnpackDosTime(e.dos_time, &back));
  EXPECT_EQ(back.second, 10);
  EXPECT_EQ(back.minute, 45);
  EXPECT_EQ(back.year, 2005);
  EXPECT_EQ(e.write_ns, int64_t{t} * 1'000'000'000);
  EXPECT_EQ(FindNext(h, &e), kFsNoMoreFiles);
  EXPECT_EQ(FindNext(h, &e), kFsNoMoreFiles);  // stays open until closed
  EXPECT_EQ(FindClose(h), kFsOk);
  // Before 1980 there is no DOS stamp.
  ASSERT_EQ(SetWriteTime("T:\\tree\\notes.txt", 0), kFsOk);
  ASSERT_EQ(FindFirst("T:\\tree\\NOTES.TXT", 0, &e, &h), kFsOk);
  EXPECT_EQ(e.dos_time, 0u);
  FindClose(h);
}

// A folder reached through a link has the device and inode of its target, so
// a walk can tell it has been there; a folder this process may not read is
// refused with 5, not reported missing.
TEST_F(FindTest, EntriesNameTheirFileAndWhetherItCanBeRead) {
  ASSERT_EQ(symlink("sub", (dir_ + "/tree/link").c_str()), 0);
  auto entry = [](const std::string& pattern) {
    FindEntry e;
    int32_t h = 0;
    EXPECT_EQ(FindFirst(pattern, kAttrDirectory, &e, &h), kFsOk) << pattern;
    // The entry is a copy of its own and stays valid after the search is closed.
    FindClose(h);
    return e;
  };
  const FindEntry sub = entry("T:\\tree\\sub"), link = entry("T:\\tree\\LINK");
  EXPECT_NE(sub.inode, 0u);
  EXPECT_EQ(link.device, sub.device);
  EXPECT_EQ(link.inode, sub.inode);
  EXPECT_NE(entry("T:\\tree\\notes.txt").inode, sub.inode);
  FileInfo info;
  ASSERT_EQ(GetFileInfo("T:\\tree\\link\\", &info), kFsOk);
  EXPECT_EQ(info.inode, sub.inode);
  EXPECT_TRUE(sub.readable);
  if (geteuid() == 0) return;  // root reads everything
  // Taking all permissions from an entry does not hide it: looking it up needs search permission
  // on the folder above, so it is still found, with readable false.
  chmod((dir_ + "/tree/notes.txt").c_str(), 0);
  chmod((dir_ + "/tree/sub").c_str(), 0);
  EXPECT_FALSE(entry("T:\\tree\\notes.txt").readable);
  EXPECT_FALSE(entry("T:\\tree\\sub").readable);
  int rc = 0;
  // Here sub is itself the folder to list, so opendir fails with EACCES, which FindFirst turns
  // into access denied.
  List("T:\\tree\\sub\\*.*", kAttrAnyFile, &rc);
  EXPECT_EQ(rc, kFsAccessDenied);
  // An ordinary user cannot empty a folder of mode 0, so the mode is put back to let the temporary
  // tree be removed.
  chmod((dir_ + "/tree/sub").c_str(), 0755);
}

}  // namespace
}  // namespace kelm::plat
