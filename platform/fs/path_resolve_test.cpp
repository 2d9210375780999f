/*
 * Checks path resolution against real files in a temporary folder mapped as drive T:, so case
 * rules, error codes and the folder cache are seen through the actual file system, which must be
 * case-sensitive. Drive map, current folder, fold and cache window belong to the whole process;
 * the fixture puts back all of them but the fold, which a test must restore itself. Cache tests
 * compare two readings of the scan counter, since it keeps running from test to test.
 */
#include "platform/fs/path_resolve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/fs/drive_map.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/name_fold.h"
#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

namespace fs = std::filesystem;

class PathResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelm::test::MakeTempDir("resolve");
    ASSERT_TRUE(SetDriveRoot('T', dir_));
    char buf[PATH_MAX];
    // Saved because a test may move the process into its temporary folder, and later tests would
    // then start from there.
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    saved_cwd_ = buf;
  }
  void TearDown() override {
    (void)!chdir(saved_cwd_.c_str());
    ResetDriveMap();
    SetFolderCacheRacyWindowForTest(-1);
  }

  // Puts result and failure into one string, so a test compares a single value: "rc=2" for a code,
  // "/some/File.TXT" for a path below the temporary folder. A path outside that folder comes back
  // whole.
  std::string Resolve(const std::string& win, ResolveMode mode = ResolveMode::kExisting,
                      int* rc_out = nullptr) {
    std::string native;
    int rc = ResolvePath(win, mode, &native);
    if (rc_out) *rc_out = rc;
    if (rc) return "rc=" + std::to_string(rc);
    return native.substr(0, dir_.size()) == dir_ ? native.substr(dir_.size()) : native;
  }

  std::string dir_, saved_cwd_;
};

TEST_F(PathResolveTest, ComponentsResolveWithoutRegardToCase) {
  kelm::test::WriteFile(dir_ + "/some/File.TXT", "1");
  EXPECT_EQ(Resolve("T:\\Some\\FILE.txt"), "/some/File.TXT");
  EXPECT_EQ(Resolve("t:/SOME//file.txt"), "/some/File.TXT");
  File f;
  ASSERT_EQ(f.Open("T:\\Some\\FILE.txt", FileOptions{}), kFsOk);
  EXPECT_EQ(f.native_path(), dir_ + "/some/File.TXT");
  EXPECT_EQ(Resolve("T:\\Some\\Missing.txt"), "rc=2");
  EXPECT_EQ(Resolve("T:\\Nowhere\\FILE.txt"), "rc=3");
  // FILE.txt is found by folding but is no folder, so the code is 3 (path) and not 2 (file).
  EXPECT_EQ(Resolve("T:\\Some\\FILE.txt\\x"), "rc=3");
}

TEST_F(PathResolveTest, ExactNameWinsThenTheSmallestCandidate) {
  for (const char* n : {"readme", "ReadMe", "README"}) kelm::test::WriteFile(dir_ + "/" + n, n);
  EXPECT_EQ(Resolve("T:\\readme"), "/readme");
  EXPECT_EQ(Resolve("T:\\ReadMe"), "/ReadMe");
  // No entry has this spelling, so the folder listing decides; the two lookups before it succeed
  // on the exact name without one.
  EXPECT_EQ(Resolve("T:\\rEADME"), "/README");  // "README" < "ReadMe" < "readme"
  fs::remove(dir_ + "/README");
  EXPECT_EQ(Resolve("T:\\rEADME"), "/ReadMe");
}

TEST_F(PathResolveTest, CreatingReusesAnExistingNameInAnotherCase) {
  kelm::test::WriteFile(dir_ + "/tmp/kelm.ixa", "old");
  File f;
  FileOptions o;
  o.access = FileAccess::kReadWrite;
  o.create = FileCreate::kCreateAlways;
  ASSERT_EQ(f.Open("T:\\TMP\\KELM.IXA", o), kFsOk);
  size_t n;
  ASSERT_EQ(f.Write("new", 3, &n), kFsOk);
  f.Close();
  EXPECT_EQ(kelm::test::ReadFile(dir_ + "/tmp/kelm.ixa"), "new");
  EXPECT_FALSE(fs::exists(dir_ + "/tmp/KELM.IXA"));
  // A new file takes the name as given; the folder part still resolves.
  ASSERT_EQ(f.Open("T:\\Tmp\\KELM.IXB", o), kFsOk);
  f.Close();
  EXPECT_TRUE(fs::exists(dir_ + "/tmp/KELM.IXB"));
  bool exists = true;
  std::string native;
  // `exists` starts as true, so the check below proves that the call itself clears it.
  EXPECT_EQ(ResolvePath("T:\\TMP\\Kelm.Ixc", ResolveMode::kCreate, &native, &exists), kFsOk);
  EXPECT_FALSE(exists);
  EXPECT_EQ(native, dir_ + "/tmp/Kelm.Ixc");
  EXPECT_EQ(ResolvePath("T:\\NOFOLDER\\Kelm.Ixc", ResolveMode::kCreate, &native), kFsPathNotFound);
}

TEST_F(PathResolveTest, NameBytesPassThroughAndFoldBytewise) {
  // The literal is split before "e" because a hex escape takes in every hex digit that follows.
  // None of the bytes C3, BC and 9F has a fold, so folding this name changes its ASCII letters
  // only.
  const std::string name = "Gr\xC3\xBC\xC3\x9F" "e.txt";  // UTF-8 "Grüße.txt"
  kelm::test::WriteFile(dir_ + "/" + name, "u");
  EXPECT_EQ(Resolve("T:\\" + name), "/" + name);
  // The engine's upper-cased copy of the name finds the file.
  EXPECT_EQ(Resolve("T:\\" + FoldName(name)), "/" + name);
  // Windows-1252 letters fold too.
  kelm::test::WriteFile(dir_ + "/caf\xE9", "l");
  // 0xE9 - 32 = 0xC9. A lone E9 is not valid UTF-8, so this also shows that names are handled as
  // plain bytes.
  EXPECT_EQ(Resolve("T:\\CAF\xC9"), "/caf\xE9");
}

TEST_F(PathResolveTest, InstalledFoldDecidesEquality) {
  kelm::test::WriteFile(dir_ + "/abc", "1");
  SetNameFold([](unsigned char c) { return c; });  // case-sensitive
  EXPECT_EQ(Resolve("T:\\ABC"), "rc=2");
  // Also needed for the tests that follow, as TearDown does not reset the fold.
  SetNameFold(nullptr);
  EXPECT_EQ(Resolve("T:\\ABC"), "/abc");
}

TEST_F(PathResolveTest, FolderListingIsReusedUntilTheFolderChanges) {
  for (int i = 0; i < 50; ++i) kelm::test::WriteFile(dir_ + "/big/msg" + std::to_string(i), "m");
  ClearFolderCache();
  // Default window: a folder changed a moment ago is read again each time, so a
  // file made right after a lookup is seen.
  EXPECT_EQ(Resolve("T:\\BIG\\NEW"), "rc=2");
  kelm::test::WriteFile(dir_ + "/big/new", "n");
  EXPECT_EQ(Resolve("T:\\BIG\\NEW"), "/big/new");

  // With a window of 0 a listing can be reused as soon as the folder's last change lies before the
  // scan, so no wait is needed here.
  SetFolderCacheRacyWindowForTest(0);
  ClearFolderCache();
  uint64_t before = FolderScansForTest();
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(Resolve("T:\\BIG\\MSG" + std::to_string(i)), "/big/msg" + std::to_string(i));
  // Each of the 50 lookups needs two folded searches, one for "BIG" and one for the message; of
  // these 100, the first two scan and 98 are served from the cache.
  EXPECT_EQ(FolderScansForTest() - before, 2u);  // "T:\BIG" once, "big" once
}

// Once the file system's window has passed since a folder's last change, one
// listing serves every lookup in it. Where the file system is not one with fine times (2 s), the wait
// would be too long for a unit test.
TEST_F(PathResolveTest, AFolderChangedLongerThanItsWindowAgoIsListedOnce) {
  for (int i = 0; i < 50; ++i) kelm::test::WriteFile(dir_ + "/mail/msg" + std::to_string(i), "m");
  const int64_t window = FolderCacheRacyWindowForTest(dir_ + "/mail");
  if (window >= 1'000'000'000) GTEST_SKIP() << "a file system with coarse times";
  EXPECT_EQ(window, 50'000'000);
  ClearFolderCache();
  // usleep counts microseconds: 50'000'000 / 1000 + 100'000 = 150'000, so 150 ms pass against a
  // window of 50 ms.
  usleep(static_cast<useconds_t>(window / 1000 + 100'000));
  const uint64_t before = FolderScansForTest();
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(Resolve("T:\\MAIL\\MSG" + std::to_string(i)), "/mail/msg" + std::to_string(i));
  EXPECT_EQ(FolderScansForTest() - before, 2u);  // "T:\MAIL" once, "mail" once
  // A change afterwards is seen at once.
  kelm::test::WriteFile(dir_ + "/mail/new", "n");
  // The new entry moves the folder's times, so the cached listing no longer matches and the folder
  // is read again.
  EXPECT_EQ(Resolve("T:\\MAIL\\NEW"), "/mail/new");
}

TEST_F(PathResolveTest, FullPathsAreFormedLexically) {
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0777), 0);
  ASSERT_EQ(chdir((dir_ + "/sub").c_str()), 0);
  std::string cwd;
  ASSERT_EQ(CurrentDirWin(&cwd), kFsOk);
  EXPECT_EQ(cwd, "T:\\sub");  // the mapping with the longest root wins over C: = "/"
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"x.txt", "T:\\sub\\x.txt"},
      {"..\\y", "T:\\y"},
      {"..\\..\\..\\y", "T:\\y"},
      {"\\z", "T:\\z"},
      {"T:w", "T:\\sub\\w"},
      {"C:w", "C:\\w"},
      {"c:\\a\\.\\b\\..\\c\\", "C:\\a\\c"},
      {"C:\\..\\..", "C:\\"},
      {"C:", "C:\\"},
      {"\\\\SRV\\SHARE\\d\\..\\e", "\\\\SRV\\SHARE\\e"},
      {"C:/a//b", "C:\\a\\b"},
  };
  // The current folder is T:\sub, so "T:w" continues it while "C:w" starts at the root of C:.
  // Nothing is looked up, so neither the folders nor the UNC share named here have to exist.
  for (const Case& c : cases) {
    std::string full;
    EXPECT_EQ(FullWinPath(c.in, &full), kFsOk) << c.in;
    EXPECT_EQ(full, c.out) << c.in;
  }
  std::string full;
  EXPECT_EQ(FullWinPath("", &full), kFsInvalidName);
  // The length is given because a string built from the bare literal would end at the NUL and be
  // the valid name "a".
  EXPECT_EQ(FullWinPath(std::string("a\0b", 3), &full), kFsInvalidName);
  // Relative paths resolve against the current folder.
  kelm::test::WriteFile(dir_ + "/sub/Here.txt", "h");
  EXPECT_EQ(Resolve("HERE.TXT"), "/sub/Here.txt");
  EXPECT_EQ(SetCurrentDirWin("T:\\"), kFsOk);
  EXPECT_EQ(Resolve("SUB\\here.txt"), "/sub/Here.txt");
  EXPECT_EQ(SetCurrentDirWin("T:\\nowhere"), kFsPathNotFound);
}

TEST_F(PathResolveTest, DriveMapSettingsAndEnvironment) {
  std::string share = kelm::test::MakeTempDir("share");
  kelm::test::WriteFile(share + "/Doc.txt", "d");
  ASSERT_TRUE(SetUncRoot("\\\\Srv\\Share", share));
  EXPECT_EQ(Resolve("\\\\SRV\\SHARE\\doc.TXT"), share + "/Doc.txt");
  EXPECT_EQ(Resolve("//srv/share/Doc.txt"), share + "/Doc.txt");
  EXPECT_EQ(Resolve("\\\\SRV\\OTHER\\Doc.txt"), "rc=3");
  // The way back gives the share as it was spelled when set, though lookups ignore its case.
  EXPECT_EQ(NativeToWin(share + "/Doc.txt").value_or("-"), "\\\\Srv\\Share\\Doc.txt");
  EXPECT_EQ(NativeToWin(dir_).value_or("-"), "T:\\");
  EXPECT_EQ(DriveType('T'), DriveKind::kFixed);
  EXPECT_EQ(DriveType('Q'), DriveKind::kNoRoot);
  EXPECT_FALSE(SetDriveRoot('1', "/x"));
  EXPECT_FALSE(SetDriveRoot('D', "relative"));

  // Entries are split by ";" and "|cdrom" sets the kind of drive. "bad" has no "=" and "Z=rel" has
  // a relative root, so neither adds a drive.
  std::string env = "d=" + share + "|cdrom;\\\\H\\S=" + dir_ + ";C=;bad;Z=rel";
  setenv("KELM_DRIVE_MAP", env.c_str(), 1);
  ResetDriveMap();
  // Unset right after the reset, which has read it by then, so that the reset in TearDown does not
  // pick these entries up again.
  unsetenv("KELM_DRIVE_MAP");
  EXPECT_EQ(DriveRoot('D').value_or("-"), share);
  EXPECT_EQ(DriveType('D'), DriveKind::kCdrom);
  EXPECT_FALSE(DriveRoot('C').has_value());  // "C=" removed it
  EXPECT_FALSE(DriveRoot('Z').has_value());
  EXPECT_EQ(UncRoot("\\\\h\\s").value_or("-"), dir_);
  // T: is gone as well, since the reset dropped the drive that SetUp had added.
  EXPECT_EQ(MappedDrives(), std::vector<char>{'D'});
  EXPECT_EQ(Resolve("C:\\etc"), "rc=3");
}

}  // namespace
}  // namespace kelm::plat
