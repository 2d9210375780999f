/*
 * Checks File against Windows' rules for sharing, region locks, transfers and error codes, on a
 * 64-byte file reached through drive T:. Conflicts are staged both between opens in one process
 * and against a child process, because the locks must hold per open and across processes alike.
 * HoldingChild keeps an open alive in a child until it is stopped, while RunInChild runs a whole
 * check there and hands back its result, with 0 for success. The path is spelled in upper case and
 * the file on disk in lower case, so each open through path_ also needs case-blind resolution.
 */
#include "platform/fs/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/drive_map.h"
#include "platform/fs/errors.h"
#include "platform/fs/path_resolve.h"
#include "platform/fs/test_child.h"
#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

using testing::HoldingChild;
using testing::RunInChild;

constexpr FileAccess R = FileAccess::kRead;
constexpr FileAccess W = FileAccess::kWrite;
constexpr FileAccess RW = FileAccess::kReadWrite;
constexpr FileShare kNone = FileShare::kDenyNone;
constexpr FileShare kDenyR = FileShare::kDenyRead;
constexpr FileShare kDenyW = FileShare::kDenyWrite;
constexpr FileShare kAll = FileShare::kDenyAll;

FileOptions Opts(FileAccess a, FileShare s, bool region_locks = false) {
  FileOptions o;
  o.access = a;
  o.share = s;
  o.region_locks = region_locks;
  return o;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelm::test::MakeTempDir("file");
    ASSERT_TRUE(SetDriveRoot('T', dir_));
    kelm::test::WriteFile(dir_ + "/data.bin", std::string(64, 'x'));
  }
  void TearDown() override { SetDriveRoot('T', ""); }

  std::string dir_;
  const std::string path_ = "T:\\DATA.BIN";
};

// The held open comes first and must succeed; expected is the code the second open gets while the
// first is still there.
struct ShareCase {
  FileAccess held_access;
  FileShare held_share;
  FileAccess new_access;
  FileShare new_share;
  int expected;
};

// Windows' rule: a new open must share what each existing open does, and each
// existing open must share what the new one does.
const ShareCase kShareCases[] = {
    {RW, kDenyW, RW, kNone, kFsSharingViolation},
    {RW, kDenyW, R, kNone, kFsOk},
    {RW, kDenyW, R, kDenyW, kFsSharingViolation},  // the holder writes
    {R, kDenyW, R, kDenyW, kFsOk},                 // two readers that keep writers out
    {R, kNone, RW, kDenyW, kFsOk},
    {R, kNone, RW, kAll, kFsSharingViolation},
    {RW, kAll, R, kNone, kFsSharingViolation},
    {W, kDenyR, R, kNone, kFsSharingViolation},
    {W, kDenyR, W, kNone, kFsOk},
    {R, kDenyR, W, kDenyW, kFsOk},
    {R, kNone, W, kDenyR, kFsSharingViolation},
};

TEST_F(FileTest, ShareModesAgainstAnotherProcess) {
  for (const ShareCase& c : kShareCases) {
    SCOPED_TRACE(::testing::Message() << int(c.held_access) << "/" << int(c.held_share) << " vs "
                                      << int(c.new_access) << "/" << int(c.new_share));
    // The File is left on the heap on purpose: a local one would be closed when the lambda
    // returns, and its share locks would go with it.
    HoldingChild child([&] { return (new File)->Open(path_, Opts(c.held_access, c.held_share)); });
    ASSERT_EQ(child.result(), kFsOk);
    File f;
    EXPECT_EQ(f.Open(path_, Opts(c.new_access, c.new_share)), c.expected);
    // Closed before the second attempt, so that the reopen meets neither the child's locks nor any
    // of its own.
    f.Close();
    child.Stop();
    // The child's exit released its share locks.
    EXPECT_EQ(f.Open(path_, Opts(c.new_access, c.new_share)), kFsOk);
  }
}

// Runs the same table with both opens in one process. Locks owned by the process would never
// conflict here; those owned by the open file description do.
TEST_F(FileTest, ShareModesHoldPerOpenWithinOneProcess) {
  for (const ShareCase& c : kShareCases) {
    File held, f;
    ASSERT_EQ(held.Open(path_, Opts(c.held_access, c.held_share)), kFsOk);
    EXPECT_EQ(f.Open(path_, Opts(c.new_access, c.new_share)), c.expected);
  }
}

// An unseen reader stands in nobody's way and is kept out by nobody: a
// deny-all open goes ahead, the file is not in use, and the reader still
// reads what a writer writes.
TEST_F(FileTest, UnseenReaderTakesNoPartInShareModes) {
  FileOptions unseen = Opts(R, kNone);
  unseen.unseen = true;
  File reader;
  ASSERT_EQ(reader.Open(path_, unseen), kFsOk);
  std::string native;
  // FileInUse takes a native path, so the Windows path is resolved first.
  ASSERT_EQ(ResolvePath(path_, ResolveMode::kExisting, &native), kFsOk);
  EXPECT_FALSE(FileInUse(native));
  HoldingChild child([&] { return (new File)->Open(path_, Opts(RW, kAll)); });
  ASSERT_EQ(child.result(), kFsOk);
  File second;
  // The child now denies everything, and a further unseen open must still succeed.
  EXPECT_EQ(second.Open(path_, unseen), kFsOk);
  char b = 0;
  size_t done = 0;
  EXPECT_EQ(reader.ReadAt(0, &b, 1, &done), kFsOk);
  EXPECT_EQ(b, 'x');
  child.Stop();
}

// Starts two conflicting opens together, many times over, to catch a gap between recording the
// share bits and checking those of others.
TEST_F(FileTest, RacingConflictingOpensNeverBothSucceed) {
  struct Race {
    FileOptions a, b;
    bool one_wins;  // both take the guard, so exactly one succeeds
  } races[] = {
      {Opts(RW, kDenyW), Opts(RW, kDenyW), true},
      {Opts(R, kNone), Opts(RW, kAll), false},  // a plain reader records without the guard
  };
  for (const Race& race : races) {
    for (int round = 0; round < 40; ++round) {
      std::atomic<int> ready{0};
      // Declared inside the round, so both files close and drop their locks before the next one.
      File f[2];
      int rc[2] = {-1, -1};
      auto run = [&](int i) {
        // Each thread counts itself in and spins until the other has arrived, which brings the two
        // opens as close together as possible.
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        rc[i] = f[i].Open(path_, i == 0 ? race.a : race.b);
      };
      std::thread t0(run, 0), t1(run, 1);
      t0.join();
      t1.join();
      ASSERT_FALSE(rc[0] == kFsOk && rc[1] == kFsOk) << round;
      // In the second race each side may see the other's bits and give way, so both failing is
      // allowed there. Both succeeding is wrong in either race.
      if (race.one_wins) {
        ASSERT_TRUE(rc[0] == kFsOk || rc[1] == kFsOk) << round;
      }
    }
  }
}

TEST_F(FileTest, RefusedCreateLeavesTheFileAlone) {
  HoldingChild child([&] { return (new File)->Open(path_, Opts(RW, kDenyW)); });
  ASSERT_EQ(child.result(), kFsOk);
  File f;
  FileOptions o = Opts(RW, kNone);
  o.create = FileCreate::kCreateAlways;
  EXPECT_EQ(f.Open(path_, o), kFsSharingViolation);
  // All 64 bytes must remain: truncating during the open, before the share check, would have
  // emptied the file.
  EXPECT_EQ(kelm::test::ReadFile(dir_ + "/data.bin").size(), 64u);
  child.Stop();
  ASSERT_EQ(f.Open(path_, o), kFsOk);
  int64_t size = -1;
  EXPECT_EQ(f.Size(&size), kFsOk);
  EXPECT_EQ(size, 0);
}

TEST_F(FileTest, LockedRangeRefusesTransfersOfOtherOpens) {
  File holder, other;
  ASSERT_EQ(holder.Open(path_, Opts(RW, kNone, true)), kFsOk);
  ASSERT_EQ(other.Open(path_, Opts(RW, kNone, true)), kFsOk);
  // Locks bytes 12 to 17. The transfers below touch that range from both sides and from within.
  ASSERT_EQ(holder.LockRegion(12, 6), kFsOk);
  char buf[8];
  size_t n = 0;
  EXPECT_EQ(other.ReadAt(12, buf, 6, &n), kFsLockViolation);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(other.ReadAt(8, buf, 6, &n), kFsLockViolation);  // overlaps the start
  // Byte 17 is the last one locked.
  EXPECT_EQ(other.WriteAt(17, "y", 1, &n), kFsLockViolation);
  EXPECT_EQ(other.ReadAt(6, buf, 6, &n), kFsOk);  // ends where the lock starts
  EXPECT_EQ(n, 6u);
  // Starts at byte 18, the first one past the lock.
  EXPECT_EQ(other.ReadAt(18, buf, 6, &n), kFsOk);
  // The holder reads and writes its own range, also across its edges.
  EXPECT_EQ(holder.ReadAt(10, buf, 8, &n), kFsOk);
  EXPECT_EQ(holder.WriteAt(12, "abcdef", 6, &n), kFsOk);
  // Another open cannot lock it, nor can the holder lock it twice.
  EXPECT_EQ(other.LockRegion(14, 2), kFsLockViolation);
  // Bytes 16 and 17 are already held. OFD locks of one open never conflict with each other, so
  // File has to find this overlap in its own list.
  EXPECT_EQ(holder.LockRegion(16, 4), kFsLockViolation);
  // Releasing needs the exact range: length 5 does not match the lock of length 6, which stays in
  // place.
  EXPECT_EQ(holder.UnlockRegion(12, 5), kFsNotLocked);
  ASSERT_EQ(holder.UnlockRegion(12, 6), kFsOk);
  EXPECT_EQ(other.ReadAt(12, buf, 6, &n), kFsOk);
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  // The probes of the transfers left no lock behind.
  EXPECT_EQ(holder.LockRegion(0, 64), kFsOk);
}

TEST_F(FileTest, SharedLockLetsOthersReadButNobodyWrite) {
  File holder, other;
  ASSERT_EQ(holder.Open(path_, Opts(RW, kNone, true)), kFsOk);
  ASSERT_EQ(other.Open(path_, Opts(RW, kNone, true)), kFsOk);
  // Covers bytes 6 to 11.
  ASSERT_EQ(holder.LockRegionShared(6, 6), kFsOk);
  char buf[6];
  size_t n;
  EXPECT_EQ(other.ReadAt(6, buf, 6, &n), kFsOk);
  EXPECT_EQ(holder.ReadAt(4, buf, 6, &n), kFsOk);
  EXPECT_EQ(other.WriteAt(8, "z", 1, &n), kFsLockViolation);
  // Bytes 10 and 11 lie in the holder's own shared range. The kernel would let the holder through,
  // so this refusal has to come from File.
  EXPECT_EQ(holder.WriteAt(10, "zz", 2, &n), kFsLockViolation);
  EXPECT_EQ(holder.WriteAt(0, "zz", 2, &n), kFsOk);
  EXPECT_EQ(other.LockRegionShared(8, 2), kFsOk);
  // The holder's shared lock on 6 to 11 is enough to refuse an exclusive lock over the whole file.
  EXPECT_EQ(other.LockRegion(0, 64), kFsLockViolation);
  EXPECT_EQ(holder.LockRegion(6, 1), kFsLockViolation);
  EXPECT_EQ(holder.UnlockRegion(6, 6), kFsOk);
  EXPECT_EQ(other.UnlockRegion(8, 2), kFsOk);
  // Byte 8 was under both shared locks, so the write goes through only once each open has released
  // its own.
  EXPECT_EQ(other.WriteAt(8, "z", 1, &n), kFsOk);
}

TEST_F(FileTest, LockedRangeRefusesReadsOfAnotherProcess) {
  HoldingChild child([&] {
    File* f = new File;
    int rc = f->Open(path_, Opts(RW, kNone, true));
    // A failed open or a failed lock both show up in child.result(), so the one assertion below
    // covers the two steps.
    return rc ? rc : f->LockRegion(30, 6);
  });
  ASSERT_EQ(child.result(), kFsOk);
  File reader;
  ASSERT_EQ(reader.Open(path_, Opts(R, kNone, true)), kFsOk);
  char buf[6];
  size_t n;
  EXPECT_EQ(reader.ReadAt(30, buf, 6, &n), kFsLockViolation);
  // Bytes 24 to 29 end just before the lock at 30.
  EXPECT_EQ(reader.ReadAt(24, buf, 6, &n), kFsOk);
  // Without the region-lock flag a read does not look at locks.
  File plain;
  ASSERT_EQ(plain.Open(path_, Opts(R, kNone)), kFsOk);
  EXPECT_EQ(plain.ReadAt(30, buf, 6, &n), kFsOk);
  child.Stop();
  // The child's end closes its descriptor, and the region lock goes with it.
  EXPECT_EQ(reader.ReadAt(30, buf, 6, &n), kFsOk);
}

TEST_F(FileTest, LockSurvivesClosingAnotherDescriptorOfTheFile) {
  File holder;
  ASSERT_EQ(holder.Open(path_, Opts(RW, kNone, true)), kFsOk);
  ASSERT_EQ(holder.LockRegion(0, 6), kFsOk);
  {
    File second;  // per-process locks would all go with this close
    // Classic fcntl locks belong to the process, and closing any descriptor of the file drops them
    // all; the holder's lock must outlive this.
    ASSERT_EQ(second.Open(path_, Opts(R, kNone)), kFsOk);
    ASSERT_EQ(second.Close(), kFsOk);
  }
  File same_process;
  ASSERT_EQ(same_process.Open(path_, Opts(R, kNone, true)), kFsOk);
  char buf[6];
  size_t n;
  EXPECT_EQ(same_process.ReadAt(0, buf, 6, &n), kFsLockViolation);
  int child_rc = RunInChild([&] {
    // The child opens the file itself. The holder's inherited descriptor shares the lock's open
    // file description and would be let through.
    File f;
    if (f.Open(path_, Opts(R, kNone, true))) return 1;
    char b[6];
    size_t got;
    return f.ReadAt(2, b, 2, &got) == kFsLockViolation ? 0 : 2;
  });
  EXPECT_EQ(child_rc, 0);
}

TEST_F(FileTest, TransfersPositionsAndSizes) {
  File f;
  FileOptions o = Opts(RW, kDenyW);
  o.create = FileCreate::kCreateNew;
  ASSERT_EQ(f.Open("T:\\new.dat", o), kFsOk);
  size_t n;
  ASSERT_EQ(f.Write("hello world", 11, &n), kFsOk);
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(f.Position(), 11);
  int64_t pos;
  // Five back from the end of 11 bytes is position 6, the start of "world".
  EXPECT_EQ(f.Seek(-5, 2, &pos), kFsOk);
  EXPECT_EQ(pos, 6);
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, sizeof buf, &n), kFsOk);  // short read at the end is no error
  EXPECT_EQ(std::string(buf, n), "world");
  EXPECT_EQ(f.Read(buf, 4, &n), kFsOk);
  // A second read at the end returns nothing and is still no error.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(f.Seek(-1, 0), kFsNegativeSeek);
  EXPECT_EQ(f.Truncate(5), kFsOk);
  int64_t size;
  EXPECT_EQ(f.Size(&size), kFsOk);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(f.Flush(), kFsOk);
  EXPECT_EQ(f.Close(), kFsOk);
  EXPECT_EQ(kelm::test::ReadFile(dir_ + "/new.dat"), "hello");
  // The name is found as new.dat despite the case, so create-new fails.
  EXPECT_EQ(f.Open("T:\\NEW.DAT", o), kFsFileExists);

  File r;
  ASSERT_EQ(r.Open("T:\\new.dat", Opts(R, kNone)), kFsOk);
  EXPECT_EQ(r.Write("x", 1, &n), kFsAccessDenied);
  EXPECT_EQ(r.Truncate(0), kFsAccessDenied);
  File w;
  ASSERT_EQ(w.Open("T:\\new.dat", Opts(W, kNone)), kFsOk);
  // File enforces the access asked for, even though the descriptor underneath may have been opened
  // for reading too.
  EXPECT_EQ(w.Read(buf, 1, &n), kFsAccessDenied);
}

TEST_F(FileTest, OpenFailuresGiveWindowsCodes) {
  mkdir((dir_ + "/folder").c_str(), 0777);
  kelm::test::WriteFile(dir_ + "/ro.txt", "r");
  chmod((dir_ + "/ro.txt").c_str(), 0444);
  // A plain read-only open of a FIFO waits for a writer, so this case would block the test if File
  // opened it that way.
  mkfifo((dir_ + "/pipe").c_str(), 0666);
  struct Case {
    const char* path;
    FileAccess access;
    FileCreate create;
    int expected;
  } cases[] = {
      {"T:\\missing.txt", R, FileCreate::kOpenExisting, kFsFileNotFound},
      {"T:\\nofolder\\x.txt", R, FileCreate::kOpenExisting, kFsPathNotFound},
      {"T:\\nofolder\\x.txt", RW, FileCreate::kCreateAlways, kFsPathNotFound},
      {"T:\\data.bin\\x.txt", R, FileCreate::kOpenExisting, kFsPathNotFound},
      {"T:\\folder", R, FileCreate::kOpenExisting, kFsAccessDenied},
      {"T:\\ro.txt", RW, FileCreate::kOpenExisting, kFsAccessDenied},  // even as root
      {"T:\\ro.txt", R, FileCreate::kOpenExisting, kFsOk},
      {"T:\\pipe", R, FileCreate::kOpenExisting, kFsAccessDenied},     // does not hang
      {"T:\\*.txt", R, FileCreate::kOpenExisting, kFsInvalidName},
      {"Q:\\x.txt", R, FileCreate::kOpenExisting, kFsPathNotFound},    // unmapped drive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    File f;
    FileOptions o = Opts(c.access, kNone);
    o.create = c.create;
    EXPECT_EQ(f.Open(c.path, o), c.expected);
  }
}

// Both limits are set in child processes, since lowering them here would affect the tests that
// follow.
TEST_F(FileTest, ResourceLimitsGiveTooManyFilesAndDiskFull) {
  int rc = RunInChild([&] {
    struct rlimit lim = {16, 16};
    setrlimit(RLIMIT_NOFILE, &lim);
    // Twice as many files as descriptors allowed. The vector keeps each one open, so the limit is
    // reached before the loop ends.
    std::vector<File> files(32);
    for (File& f : files) {
      int r = f.Open(path_, Opts(R, kNone));
      // An unexpected code r comes back as 100 + r, which sets it apart from the 2 that means no
      // open failed.
      if (r) return r == kFsTooManyOpenFiles ? 0 : 100 + r;
    }
    return 2;
  });
  EXPECT_EQ(rc, 0);
  rc = RunInChild([&] {
    // The signal's default action ends the process; when it is ignored, the write fails with EFBIG
    // instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    File f;
    if (f.Open(path_, Opts(RW, kNone))) return 1;
    std::string big(200, 'z');
    size_t n;
    int r = f.WriteAt(0, big.data(), big.size(), &n);
    // Of the 200 bytes, 100 fit under the limit, and the count must report them along with the
    // error.
    return r == kFsDiskFull && n == 100 ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(FileTest, DosTimeOfAnOpenFileRoundTrips) {
  File f;
  ASSERT_EQ(f.Open(path_, Opts(RW, kNone)), kFsOk);
  // 2005-03-07 13:45:10 (TZ=UTC in tests).
  uint32_t stamp = (uint32_t(2005 - 1980) << 25) | (3u << 21) | (7u << 16) | (13u << 11) |
                   (45u << 5) | 5u;
  // A DOS stamp counts seconds in twos, so the 5 in its low bits means 10 seconds; an odd second
  // would not survive the round trip.
  ASSERT_EQ(f.SetDosTime(stamp), kFsOk);
  uint32_t back = 0;
  ASSERT_EQ(f.GetDosTime(&back), kFsOk);
  EXPECT_EQ(back, stamp);
  FileTimes t;
  ASSERT_EQ(f.GetTimes(&t), kFsOk);
  EXPECT_EQ(t.write_ns, 1110203110LL * 1'000'000'000);
  // A zero stamp has month 0 and day 0, which is no date.
  EXPECT_EQ(f.SetDosTime(0), kFsInvalidParameter);
}

// The low digit gives the access and the high digit the sharing: 0x22 is read-write with deny
// write, and 0x31 is write with deny read.
TEST(FileOptionsTest, PascalFileModes) {
  struct Case {
    int mode;
    FileAccess access;
    FileShare share;
  } cases[] = {
      {0x00, R, kNone},  {0x40, R, kNone},   {0x22, RW, kDenyW},
      {0x12, RW, kAll},  {0x31, W, kDenyR},  {0x42, RW, kNone},
  };
  for (const Case& c : cases) {
    FileOptions o = FileOptionsFromMode(c.mode);
    EXPECT_EQ(o.access, c.access) << c.mode;
    EXPECT_EQ(o.share, c.share) << c.mode;
  }
}

}  // namespace
}  // namespace kelm::plat
