/*
 * Exercises the named mutex across real process boundaries, then checks the lock file names, the
 * runtime folder and the priority classes. InChild forks for a single yes or no answer, while
 * SteppedChild keeps a child alive between two steps so that the parent can change state in the
 * middle. Most mutex tests share one name and rely on earlier tests having closed their objects or
 * ended their children, because a leftover open would make the name exist.
 */
#include "platform/ipc/named_mutex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ipc/process_priority.h"
#include "platform/ipc/runtime_dir.h"
#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

// The colon is deliberate: it has to be escaped in a file name, so this name also serves the file
// name test, where it becomes "%3A".
constexpr const char* kName = "KELM:email.search";

// Runs fn in a forked child; true when it returned true there.
bool InChild(const std::function<bool()>& fn) {
  pid_t pid = fork();
  // _exit keeps the child from returning into the test runner and from running exit handlers
  // copied from the parent. Objects local to fn are already destroyed by then; leaked or static
  // ones are left to the kernel.
  if (pid == 0) _exit(fn() ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  // A child killed by a signal counts as false, just like one whose fn returned false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child that runs `first`, reports its result, waits for the word to go
// on, then runs `second` and ends with its result. No sleeping: pipes step it.
class SteppedChild {
 public:
  // Both pipes must exist before the fork so that the two processes share them. The child sends
  // 'y' or 'n', then blocks in read until Finish writes its byte; exit code 2 marks a broken pipe
  // exchange.
  SteppedChild(std::function<bool()> first, std::function<bool()> second) {
    if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      char c = first() ? 'y' : 'n';
      if (write(to_parent_[1], &c, 1) != 1 || read(to_child_[0], &c, 1) != 1) _exit(2);
      _exit(second() ? 0 : 1);
    }
  }
  // Blocks until the child has run its first step, so whatever that step opened or closed is in
  // effect when this returns. Call it once, before Finish.
  bool FirstResult() {
    char c = 0;
    return read(to_parent_[0], &c, 1) == 1 && c == 'y';
  }
  // Returns only after the child has been reaped, so its descriptors and their locks are gone when
  // the caller looks next.
  bool Finish() {
    char c = 'g';
    if (write(to_child_[1], &c, 1) != 1) return false;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ~SteppedChild() {
    for (int fd : {to_child_[0], to_child_[1], to_parent_[0], to_parent_[1]}) close(fd);
  }

 private:
  pid_t pid_ = -1;
  int to_child_[2] = {-1, -1}, to_parent_[2] = {-1, -1};
};

TEST(NamedMutex, AHeldMutexIsRefusedToOthersAndToASecondAttempt) {
  NamedMutex mine;
  // Starts as true so that the false expected below proves Create wrote it.
  bool existed = true;
  ASSERT_TRUE(mine.Create(kName, &existed));
  EXPECT_FALSE(existed);
  ASSERT_TRUE(mine.TryAcquire());
  EXPECT_FALSE(mine.TryAcquire());  // no counting: a second attempt is refused

  NamedMutex second;  // another object of this process
  ASSERT_TRUE(second.Create(kName, &existed));
  EXPECT_TRUE(existed);
  EXPECT_FALSE(second.TryAcquire());

  // Open succeeds in the child because the parent's two opens still hold their shared locks; only
  // the owner lock is refused.
  EXPECT_TRUE(InChild([] {
    NamedMutex other;
    return other.Open(kName) && !other.TryAcquire();
  }));

  EXPECT_TRUE(mine.Release());
  EXPECT_FALSE(mine.Release());
  EXPECT_TRUE(InChild([] {
    NamedMutex other;
    return other.Open(kName) && other.TryAcquire() && other.Release();
  }));
  // The child released the mutex before it ended, so the second object, refused earlier, can take
  // it now.
  EXPECT_TRUE(second.TryAcquire());
}

TEST(NamedMutex, ExistsWhileAnyProcessKeepsItOpen) {
  EXPECT_FALSE(NamedMutexExists(kName));
  NamedMutex probe;
  EXPECT_FALSE(probe.Open(kName));  // Open never creates

  auto mine = std::make_unique<NamedMutex>();
  ASSERT_TRUE(mine->Create(kName));
  EXPECT_TRUE(NamedMutexExists(kName));
  SteppedChild child(
      [] {
        static NamedMutex kept;  // stays open until the child ends
        return NamedMutexExists(kName) && kept.Open(kName);
      },
      [] { return true; });
  ASSERT_TRUE(child.FirstResult());
  mine.reset();  // the parent closes; the child still has it open
  EXPECT_TRUE(NamedMutexExists(kName));
  // The static object's destructor does not run under _exit; the kernel closes its descriptor and
  // drops the last shared lock.
  ASSERT_TRUE(child.Finish());
  EXPECT_FALSE(NamedMutexExists(kName));
  // The lock file is still on disk here, so this shows that existence follows the locks and not
  // the file.
  EXPECT_FALSE(probe.Open(kName));
  bool existed = true;
  NamedMutex fresh;
  EXPECT_TRUE(fresh.Create(kName, &existed));
  EXPECT_FALSE(existed);
}

TEST(NamedMutex, AnEndedHolderLeavesItFree) {
  ASSERT_TRUE(InChild([] {
    auto* leaked = new NamedMutex;  // never closed: the process just ends
    return leaked->Create(kName) && leaked->TryAcquire();
  }));
  EXPECT_FALSE(NamedMutexExists(kName));
  NamedMutex m;
  ASSERT_TRUE(m.Create(kName));
  EXPECT_TRUE(m.TryAcquire());
}

// Locks belong to the open file description, which fork shares. If the child kept its copy of the
// descriptor, the parent's Close would not drop the locks, and the child's second step would still
// find the mutex.
TEST(NamedMutex, AForkedChildDoesNotInheritTheParentsObjects) {
  NamedMutex mine;
  ASSERT_TRUE(mine.Create(kName));
  ASSERT_TRUE(mine.TryAcquire());
  SteppedChild child(
      [&] { return !mine.IsOpen() && !mine.IsHeld() && !mine.TryAcquire() && NamedMutexExists(kName); },
      [] { return !NamedMutexExists(kName); });
  ASSERT_TRUE(child.FirstResult());
  mine.Close();  // with the child still running, the mutex is gone
  EXPECT_FALSE(NamedMutexExists(kName));
  EXPECT_TRUE(child.Finish());
}

TEST(NamedMutex, NamesBecomeSafeFileNamesInTheRuntimeFolder) {
  const char* dir = getenv("KELM_RUNTIME_DIR");
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(RuntimeDir(), dir);
  EXPECT_EQ(NamedMutexFile(kName), std::string(dir) + "/mutex-KELM%3Aemail.search.lock");
  EXPECT_EQ(NamedMutexFile("Local\\KELM:email.search"), NamedMutexFile(kName));
  EXPECT_EQ(NamedMutexFile(""), "");
  std::string escape = NamedMutexFile("../../etc/passwd");
  EXPECT_EQ(escape, std::string(dir) + "/mutex-..%2F..%2Fetc%2Fpasswd.lock");
  // Both names exceed 160 encoded characters and share the part that is kept, so only the hash
  // tells them apart. The file name has 6 + 160 + 17 + 5 = 188 characters, within the 255 checked
  // below.
  std::string a(300, 'x'), b = a + "y";
  std::string fa = NamedMutexFile(a), fb = NamedMutexFile(b);
  EXPECT_NE(fa, fb);
  EXPECT_LE(fa.size() - std::string(dir).size() - 1, 255u);
  EXPECT_NE(NamedMutexFile("kelm"), NamedMutexFile("KELM"));  // case-sensitive

  // A lock file that is a link is not followed.
  std::string target = test::ScratchDir() + "/target";
  test::WriteFile(target, "");
  // Clears anything left under this name, since symlink fails when the path exists.
  unlink(NamedMutexFile("linked").c_str());
  ASSERT_EQ(symlink(target.c_str(), NamedMutexFile("linked").c_str()), 0);
  NamedMutex m;
  EXPECT_FALSE(m.Create("linked"));
}

TEST(NamedMutex, RuntimeFolderFromXdgIsPrivate) {
  std::string saved = getenv("KELM_RUNTIME_DIR");
  std::string xdg = test::MakeTempDir("xdg");
  unsetenv("KELM_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  std::string dir = RuntimeDir();
  // Restored before the checks, so that a failed one cannot leave later tests without their
  // runtime folder.
  setenv("KELM_RUNTIME_DIR", saved.c_str(), 1);
  EXPECT_EQ(dir, xdg + "/quorvel");
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ProcessPriority, LoweringIsSeenByTheProcess) {
  // Runs in a child because going back up may need privileges, which would leave the test process
  // slowed. The steps only go down, from nice 10 to 19, for the same reason.
  EXPECT_TRUE(InChild([] {
    return SetProcessPriority(PriorityClass::kBelowNormal) &&
           GetProcessPriority() == PriorityClass::kBelowNormal && SetProcessPriority(PriorityClass::kIdle) &&
           GetProcessPriority() == PriorityClass::kIdle;
  }));
}

}  // namespace
}  // namespace kelm::plat
