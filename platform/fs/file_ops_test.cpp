/*
 * Exercises the path operations against a temporary folder mapped as drive T:, so the tests use
 * Windows paths and check the native side through dir_. Paths are often spelled in another case
 * than the files on disk, which makes case-blind lookup part of nearly every check. Steps within a
 * test build on each other, since later ones work on files that earlier ones renamed or changed.
 */
#include "platform/fs/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/fs/disk.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/test_child.h"
#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

namespace fs = std::filesystem;

class FileOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelm::test::MakeTempDir("ops");
    ASSERT_TRUE(SetDriveRoot('T', dir_));
    kelm::test::WriteFile(dir_ + "/a.txt", "abc");
    kelm::test::WriteFile(dir_ + "/b.txt", "b");
    // The entry inside d lets RemoveDirectory be tested on a folder that is not empty.
    kelm::test::WriteFile(dir_ + "/d/x", "x");
  }
  void TearDown() override { SetDriveRoot('T', ""); }
  bool Has(const std::string& name) { return fs::exists(dir_ + "/" + name); }

  std::string dir_;
};

TEST_F(FileOpsTest, InfoAttributesAndExistence) {
  FileInfo info;
  ASSERT_EQ(GetFileInfo("T:\\A.TXT", &info), kFsOk);
  EXPECT_EQ(info.attributes, kAttrArchive);
  EXPECT_EQ(info.size, 3);
  ASSERT_EQ(SetAttributes("T:\\A.TXT", kAttrReadOnly | kAttrArchive), kFsOk);
  ASSERT_EQ(GetFileInfo("T:\\a.txt", &info), kFsOk);
  EXPECT_EQ(info.attributes, kAttrArchive | kAttrReadOnly);
  File f;
  FileOptions rw;
  rw.access = FileAccess::kReadWrite;
  // The open must fail on the missing owner write bit alone, as root would get past the kernel's
  // permission check.
  EXPECT_EQ(f.Open("T:\\a.txt", rw), kFsAccessDenied);
  EXPECT_EQ(DeleteFile("T:\\a.txt"), kFsAccessDenied);
  ASSERT_EQ(SetAttributes("T:\\A.TXT", kAttrArchive), kFsOk);
  EXPECT_EQ(f.Open("T:\\a.txt", rw), kFsOk);
  f.Close();
  ASSERT_EQ(GetFileInfo("T:\\D", &info), kFsOk);
  EXPECT_EQ(info.attributes, kAttrDirectory);
  EXPECT_TRUE(FileExists("T:\\A.txt"));
  EXPECT_FALSE(FileExists("T:\\D"));
  EXPECT_TRUE(DirectoryExists("T:\\D"));
  EXPECT_FALSE(DirectoryExists("T:\\a.txt"));
  EXPECT_FALSE(FileExists("T:\\none"));
  // A missing folder gives 3, while a missing last component gives 2.
  EXPECT_EQ(GetFileInfo("T:\\none\\x", &info), kFsPathNotFound);
}

TEST_F(FileOpsTest, DeleteAndRenameFollowWindows) {
  EXPECT_EQ(DeleteFile("T:\\D"), kFsAccessDenied);
  EXPECT_EQ(DeleteFile("T:\\none"), kFsFileNotFound);
  EXPECT_EQ(DeleteFile("T:\\none\\x"), kFsPathNotFound);
  {
    // A file that another process has open is not deleted.
    testing::HoldingChild child([&] { return (new File)->Open("T:\\b.txt", FileOptions{}); });
    ASSERT_EQ(child.result(), kFsOk);
    // The child only reads and denies nothing, yet its recorded open is enough to block both
    // delete and rename.
    EXPECT_EQ(DeleteFile("T:\\B.TXT"), kFsSharingViolation);
    EXPECT_EQ(RenameFile("T:\\B.TXT", "T:\\c.txt"), kFsSharingViolation);
  }
  // The existing target is refused before either file is tested for use.
  EXPECT_EQ(RenameFile("T:\\A.TXT", "T:\\B.txt"), kFsAlreadyExists);
  // The child's hold on b.txt must be gone by now, or the replace would end in a sharing
  // violation.
  EXPECT_EQ(RenameFile("T:\\A.TXT", "T:\\B.txt", true), kFsOk);  // replaces b.txt
  EXPECT_FALSE(Has("a.txt"));
  // Replacing keeps the target's spelling on disk, so the result is b.txt and not B.txt.
  EXPECT_FALSE(Has("B.txt"));
  EXPECT_EQ(kelm::test::ReadFile(dir_ + "/b.txt"), "abc");
  EXPECT_EQ(RenameFile("T:\\b.txt", "T:\\Final.TXT"), kFsOk);  // only the case changes
  // Source and target resolve to one inode, which takes the case-change path and needs no
  // replace_existing.
  EXPECT_EQ(RenameFile("T:\\final.txt", "T:\\FINAL.txt"), kFsOk);
  EXPECT_TRUE(Has("FINAL.txt"));
  EXPECT_FALSE(Has("Final.TXT"));
  EXPECT_EQ(RenameFile("T:\\FINAL.txt", "T:\\nowhere\\x"), kFsPathNotFound);
  EXPECT_EQ(RenameFile("T:\\missing", "T:\\x"), kFsFileNotFound);
  EXPECT_EQ(DeleteFile("T:\\final.TXT"), kFsOk);
  EXPECT_FALSE(Has("FINAL.txt"));
}

TEST_F(FileOpsTest, Folders) {
  EXPECT_EQ(CreateDirectory("T:\\New"), kFsOk);
  EXPECT_TRUE(fs::is_directory(dir_ + "/New"));
  EXPECT_EQ(CreateDirectory("T:\\NEW"), kFsAlreadyExists);
  // A file blocks the name just as a folder does.
  EXPECT_EQ(CreateDirectory("T:\\a.TXT"), kFsAlreadyExists);
  EXPECT_EQ(CreateDirectory("T:\\x\\y"), kFsPathNotFound);
  EXPECT_EQ(RemoveDirectory("T:\\d"), kFsDirNotEmpty);
  EXPECT_EQ(RemoveDirectory("T:\\a.txt"), kFsNotADirectory);
  EXPECT_EQ(RemoveDirectory("T:\\new"), kFsOk);
  EXPECT_FALSE(Has("New"));
  EXPECT_EQ(SyncDirectory("T:\\d"), kFsOk);
  EXPECT_EQ(SyncDirectory("T:\\"), kFsOk);
  EXPECT_NE(SyncDirectory("T:\\missing"), kFsOk);
  EXPECT_NE(SyncDirectory("T:\\a.txt"), kFsOk);
}

TEST_F(FileOpsTest, DiskSpace) {
  DiskSpace s;
  ASSERT_EQ(GetDiskSpace("T:\\", &s), kFsOk);
  EXPECT_GT(s.total_bytes, 0u);
  EXPECT_LE(s.free_bytes, s.total_bytes);
  // Drives are numbered from A = 1, so T is 20.
  ASSERT_EQ(GetDriveSpace('T' - 'A' + 1, &s), kFsOk);
  EXPECT_GT(s.total_bytes, 0u);
  EXPECT_EQ(GetDiskSpace("Q:\\", &s), kFsPathNotFound);
  EXPECT_EQ(GetDriveSpace('Q' - 'A' + 1, &s), kFsPathNotFound);
  // 27 is one past Z.
  EXPECT_EQ(GetDriveSpace(27, &s), kFsInvalidDrive);
  EXPECT_EQ(GetDriveSpace(0, &s), kFsOk);  // the current folder's drive
}

}  // namespace
}  // namespace kelm::plat
