/*
 * Exercises the private folder calls on real files in temporary folders. The plain cases make,
 * repair or replace one folder and look at its mode. The process folder case sets up run folders
 * of an ended, a half-made and a live process, with a forked child holding the live one's lock,
 * and then checks which of them the first MakeProcessFolder call removes.
 */
#include "platform/fs/private_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <string>

#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

// Uses lstat so that a link reports itself and not its target; the link test relies on that. If
// the call fails, the zeroed struct gives mode 0 and the test goes on.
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

// The folder of a process that ended (killed, its files left behind) goes
// with the next process's first use; that of a live process stays.
TEST(PrivateFolder, AProcessFolderRemovesThoseOfEndedProcesses) {
  const std::string shared = kelm::test::MakeTempDir("priv") + "/runs";
  ASSERT_EQ(MakePrivateFolder(shared), shared);
  // The names must begin with "run-", or the sweep passes over them. dead gets a lock file nobody
  // holds, torn gets none, and live's is locked by the child.
  const std::string dead = shared + "/run-1-dead", torn = shared + "/run-2-torn", live = shared + "/run-3-live";
  for (const std::string& f : {dead, torn, live}) ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
  for (const std::string& f : {dead + "/.lock", dead + "/ATT1234.TMP", torn + "/x.txt", live + "/.lock", live + "/y.TMP"})
    std::fclose(std::fopen(f.c_str(), "w"));
  // A folder inside makes the removal recurse: unlinking entries alone would leave dead standing.
  ASSERT_EQ(::mkdir((dead + "/sub").c_str(), 0700), 0);
  // A process holds the live folder's lock until told to end.
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Opened after the fork, so the lock belongs to the child's own open file and not to one
    // shared with the parent.
    const int fd = ::open((live + "/.lock").c_str(), O_RDWR);
    char c = ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    if (::write(from_child[1], &c, 1) != 1 || ::read(to_child[0], &c, 1) < 0) _exit(1);
    _exit(0);
  }
  char ready = 0;
  // The byte comes only after flock has returned, so the sweep below cannot run before the live
  // folder is locked.
  ASSERT_EQ(::read(from_child[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'y');
  const std::string mine = MakeProcessFolder(shared);
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(mine.substr(0, shared.size() + 5), shared + "/run-");
  EXPECT_EQ(ModeOf(mine) & 0777, 0700u);
  EXPECT_EQ(MakeProcessFolder(shared), mine);  // once per process
  struct stat st {};
  EXPECT_NE(::lstat(dead.c_str(), &st), 0);
  EXPECT_NE(::lstat(torn.c_str(), &st), 0);
  EXPECT_EQ(::lstat((live + "/y.TMP").c_str(), &st), 0);
  // Its own lock is held: another process's first use leaves it.
  EXPECT_EQ(::write(to_child[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
  // flock ties a lock to the open file, so a second open conflicts even within the process that
  // holds it.
  const int fd = ::open((mine + "/.lock").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

TEST(PrivateFolder, OursIsRepaired) {
  const std::string dir = kelm::test::MakeTempDir("priv") + "/open";
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  // mkdir's mode is cut by the umask; chmod makes it exactly 0755.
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

// mkdir reports EEXIST for a plain file too; the folder check then refuses it and mkdtemp makes
// the sibling.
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
  // mkdir makes one level only, so the absent parent gives ENOENT, which ends the call before any
  // sibling is tried.
  EXPECT_EQ(MakePrivateFolder("/nonexistent-kelm-parent/x/y"), "");
}

}  // namespace
}  // namespace kelm::plat
