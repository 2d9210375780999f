#include "platform/fs/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

TEST(PrivateFolder, MissingOneIsMadeClosed) {
  const std::string dir = kelm::test::MakeTempDir("priv") + "/mine";
  EXPECT_EQ(MakePrivateFolder(dir), dir);
  EXPECT_TRUE(S_ISDIR(ModeOf(dir)));
  EXPECT_EQ(ModeOf(dir) & 0777, 0700u);
  EXPECT_EQ(MakePrivateFolder(dir), dir);  // and kept when made again
}

TEST(PrivateFolder, OursIsRepaired) {
  const std::string dir = kelm::test::MakeTempDir("priv") + "/open";
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  EXPECT_TRUE(PrivateFolderOk(dir));
  EXPECT_EQ(ModeOf(dir) & 0777, 0700u);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  EXPECT_EQ(MakePrivateFolder(dir), dir);
  EXPECT_EQ(ModeOf(dir) & 0777, 0700u);
}

TEST(PrivateFolder, ALinkGivesWayToAFreshFolderBesideIt) {
  const std::string base = kelm::test::MakeTempDir("priv");
  const std::string target = base + "/target", link = base + "/linked";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(PrivateFolderOk(link));
  const std::string made = MakePrivateFolder(link);
  ASSERT_FALSE(made.empty());
  EXPECT_NE(made, link);
  EXPECT_EQ(made.substr(0, link.size() + 1), link + "-");
  EXPECT_TRUE(S_ISDIR(ModeOf(made)));
  EXPECT_EQ(ModeOf(made) & 0777, 0700u);
  EXPECT_TRUE(S_ISLNK(ModeOf(link)));  // the link itself is left alone
}

TEST(PrivateFolder, AFileInTheWayGivesWayToo) {
  const std::string base = kelm::test::MakeTempDir("priv");
  kelm::test::WriteFile(base + "/file", "x");
  const std::string made = MakePrivateFolder(base + "/file");
  ASSERT_FALSE(made.empty());
  EXPECT_NE(made, base + "/file");
  EXPECT_TRUE(S_ISDIR(ModeOf(made)));
}

TEST(PrivateFolder, NoneWhereNothingCanBeMade) {
  EXPECT_EQ(MakePrivateFolder(""), "");
  EXPECT_EQ(MakePrivateFolder("/nonexistent-kelm-parent/x/y"), "");
}

}  // namespace
}  // namespace kelm::plat
