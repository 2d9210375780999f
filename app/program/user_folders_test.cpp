/*
 * Checks the folder functions against real directories and the process environment. The first
 * three tests work below XDG_DATA_HOME, which must be set before they run, since a null getenv
 * result may not go into a std::string. The last two compare the program's own folders with the
 * test binary's place and with made-up install trees.
 */
#include "app/program/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_env.h"

namespace kelm {
namespace {

TEST(UserFoldersTest, TheDataFolderIsInTheXdgDataHomeAndIsCreated) {
  const std::string data = std::getenv("XDG_DATA_HOME");
  EXPECT_EQ(GetUserDataFolder(), data + "/KELMemail.search/");
  EXPECT_TRUE(std::filesystem::is_directory(data + "/KELMemail.search"));
  EXPECT_EQ(GetIndexFolder(kOutlookExpressStore), data + "/KELMemail.search/Outlook Express/");
  EXPECT_TRUE(std::filesystem::is_directory(data + "/KELMemail.search/Outlook Express"));
}

TEST(UserFoldersTest, StoreNamesThatLeaveTheFolderAreRefused) {
  // An empty name, the dot names, and a name with either kind of slash all give an empty path.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b"}) EXPECT_EQ(GetIndexFolder(bad), "") << bad;
}

TEST(UserFoldersTest, AFolderThatCannotBeMadeGivesEmpty) {
  const std::string data = std::getenv("XDG_DATA_HOME");
  const std::string blocked = test::MakeTempDir("blocked");
  // A plain file holds the name the store's folder needs, so making the folder fails whatever
  // rights the user has.
  test::WriteFile(blocked + "/KELMemail.search/Outlook", "a file, not a folder");
  setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  EXPECT_EQ(GetIndexFolder(kOutlookStore), "");
  // The environment belongs to the whole process. The check above is an EXPECT, so a failure there
  // still reaches this line.
  setenv("XDG_DATA_HOME", data.c_str(), 1);
}

TEST(UserFoldersTest, TheProgramFolderHoldsTheTestBinary) {
  EXPECT_EQ(ProgramFolder(), test::BinaryDir() + "/");
}

// Installed, the data lie in <prefix>/share/kelmemail beside <prefix>/bin;
// in the build tree (no such folder) beside the program.
TEST(UserFoldersTest, TheDataFolderIsTheInstalledOneElseTheProgramFolder) {
  EXPECT_EQ(ProgramDataFolder(), test::BinaryDir() + "/");
  const std::string prefix = test::MakeTempDir("prefix");
  std::filesystem::create_directories(prefix + "/bin");
  // The same call is made before and after share/kelmemail exists, so only that folder can account
  // for the different answer.
  EXPECT_EQ(ProgramDataFolder(prefix + "/bin/"), prefix + "/bin/");
  std::filesystem::create_directories(prefix + "/share/kelmemail");
  EXPECT_EQ(ProgramDataFolder(prefix + "/bin/"), prefix + "/share/kelmemail/");
  // A file of that name is no data folder.
  const std::string other = test::MakeTempDir("prefix");
  std::filesystem::create_directories(other + "/bin");
  std::filesystem::create_directories(other + "/share");
  test::WriteFile(other + "/share/kelmemail", "not a folder");
  EXPECT_EQ(ProgramDataFolder(other + "/bin/"), other + "/bin/");
}

}  // namespace
}  // namespace kelm
