#include "engine/core/files/temp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "engine/core/instance_state.h"
#include "engine/core/files/paths.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

std::string Native(std::string_view win) {
  std::string n;
  EXPECT_EQ(plat::ResolvePath(win, plat::ResolveMode::kExisting, &n), 0) << win;
  return n;
}

class TempFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { State<PathState>() = PathState{}; }
  void TearDown() override { State<PathState>() = PathState{}; }
};

TEST_F(TempFilesTest, FilesAreDistinctPrivateAndRemovedOnlyWhenOurs) {
  const std::string priv = Temp_Private_Folder_Native();
  ASSERT_FALSE(priv.empty());
  struct stat st {};
  ASSERT_EQ(lstat(priv.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(priv.rfind(test::ScratchDir(), 0), 0u) << "under $TMPDIR";

  const ShortString a = Path_Temp_File_Name();
  const ShortString b = Path_Temp_File_Name();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a.view(), b.view());
  for (const ShortString& t : {a, b}) {
    EXPECT_TRUE(plat::FileExists(t.view()));
    const std::string n = Native(t.view());
    EXPECT_EQ(n.substr(0, n.rfind('/')), priv);
    ASSERT_EQ(stat(n.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    const std::string name = n.substr(n.rfind('/') + 1);
    EXPECT_EQ(name.size(), 11u);
    EXPECT_EQ(name.substr(0, 3), "KEL");
    EXPECT_EQ(name.substr(7), ".TMP");
  }

  const ShortString h1 = Path_Temp_File_With_Ext(".HTM");
  const ShortString h2 = Path_Temp_File_With_Ext(".HTM");
  ASSERT_FALSE(h1.empty());
  EXPECT_NE(h1.view(), h2.view());
  EXPECT_EQ(h1.view().substr(h1.size() - 4), ".HTM");
  EXPECT_FALSE(plat::FileExists(h1.view()));
  const std::string hn = Native(Path_Temp_Folder().view()) + "/" +
                         std::string(h1.view().substr(h1.view().rfind('\\') + 1));
  EXPECT_EQ(hn.substr(0, hn.rfind('/')), priv);
  EXPECT_EQ(Path_Temp_File_With_Ext("\\..\\X").view(), "");

  // Removing: exactly what was given out, once.
  test::WriteFile(priv + "/someone-elses.txt", "keep");
  const std::string other = std::string(Path_Temp_Folder().view()) + "someone-elses.txt";
  EXPECT_FALSE(Path_Temp_File_Remove(other));
  EXPECT_TRUE(plat::FileExists(other));
  EXPECT_TRUE(Path_Temp_File_Remove(a.view()));
  EXPECT_FALSE(plat::FileExists(a.view()));
  EXPECT_FALSE(Path_Temp_File_Remove(a.view()));
  test::WriteFile(hn, "<html>");  // the caller made the .HTM file
  EXPECT_TRUE(Path_Temp_File_Remove(h1.view()));
  EXPECT_FALSE(plat::FileExists(h1.view()));
  {
    TempFileGuard guard(b);
  }
  EXPECT_FALSE(plat::FileExists(b.view()));
}

// A name with an extension is given out before its file exists: while it is
// out, no other call may give it again, even when its number is the only one
// free (two readers' copies would be one file, and the second create fails).
TEST_F(TempFilesTest, ANameWithAnExtensionIsNotGivenTwice) {
  const std::string priv = Temp_Private_Folder_Native();
  ASSERT_FALSE(priv.empty());
  for (unsigned n = 0; n < 0x10000; ++n) {
    if (n == 0x1234) continue;
    char name[16];
    std::snprintf(name, sizeof name, "/KEL%04X.TMP", n);
    const int fd = ::open((priv + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const ShortString first = Path_Temp_File_With_Ext(".DOC");
  ASSERT_EQ(first.view().substr(first.size() - 11), "KEL1234.DOC");
  // Its number is free again, and one more: the next name takes that one.
  ASSERT_EQ(::unlink((priv + "/KEL1235.TMP").c_str()), 0);
  const ShortString second = Path_Temp_File_With_Ext(".DOC");
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.view().substr(second.size() - 11), "KEL1235.DOC");
  EXPECT_FALSE(plat::FileExists(std::string(first.view().substr(0, first.size() - 4)) + ".TMP"))
      << "the number held while trying is free again";
  EXPECT_TRUE(Path_Temp_File_Remove(first.view()));
  EXPECT_TRUE(Path_Temp_File_Remove(second.view()));
  // Once given back, a name may be had again.
  const ShortString again = Path_Temp_File_With_Ext(".DOC");
  EXPECT_TRUE(again.view() == first.view() || again.view() == second.view()) << again.view();
  Path_Temp_File_Remove(again.view());
  // ".TMP" gives the name just made, without its file.
  const ShortString tmp = Path_Temp_File_With_Ext(".TMP");
  ASSERT_FALSE(tmp.empty());
  EXPECT_FALSE(plat::FileExists(tmp.view()));
  EXPECT_TRUE(Path_Temp_File_Remove(tmp.view()));
  // The folder is the process's: later tests want its numbers.
  for (unsigned n = 0; n < 0x10000; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "/KEL%04X.TMP", n);
    ::unlink((priv + name).c_str());
  }
}

TEST_F(TempFilesTest, ASwapFolderThatDiffersFromTheCurrentFolderIsUsed) {
  const std::string swap_native = test::MakeTempDir("swap");
  const std::string swap = *plat::NativeToWin(swap_native);
  Path_Set_Swap_Folder(swap);
  const ShortString a = Path_Temp_File_Name();
  const ShortString b = Path_Temp_File_Name();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a.view(), b.view());
  EXPECT_EQ(a.view().substr(0, swap.size() + 1), swap + "\\");
  EXPECT_EQ(b.view().substr(0, swap.size() + 1), swap + "\\");
  EXPECT_TRUE(plat::FileExists(a.view()));
  EXPECT_TRUE(Path_Temp_File_Remove(a.view()));
  EXPECT_TRUE(Path_Temp_File_Remove(b.view()));

  // A swap folder equal to the current folder (as Path_Current_Dir spells
  // it) leaves the file in the private folder.
  std::string cwd;
  ASSERT_EQ(plat::CurrentDirWin(&cwd), 0);
  ASSERT_EQ(plat::SetCurrentDirWin(swap), 0);
  Path_Set_Swap_Folder(Path_Current_Dir().view());
  const ShortString c = Path_Temp_File_Name();
  const std::string n = Native(c.view());
  EXPECT_EQ(n.substr(0, n.rfind('/')), Temp_Private_Folder_Native());
  EXPECT_TRUE(Path_Temp_File_Remove(c.view()));
  ASSERT_EQ(plat::SetCurrentDirWin(cwd), 0);

  // A swap folder that cannot hold files: no name.
  Path_Set_Swap_Folder("Q:\\NOWHERE");
  EXPECT_EQ(Path_Temp_File_Name().view(), "");
}

}  // namespace
}  // namespace kelm
