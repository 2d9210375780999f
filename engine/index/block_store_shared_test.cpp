// The block store between processes: forked children update while the test
// process reads, is refused, or finds what a killed update left behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/block_store.h"
#include "platform/win/clock.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// A test clock whose waits also yield the processor a moment, so that the other
// process gets on while no virtual time is lost for real.
class YieldingClock : public plat::TestClock {
 public:
  void SleepMs(uint32_t ms) override {
    TestClock::SleepMs(ms);
    usleep(20);
  }
};

// Runs body in a forked child with a fresh engine instance; its result is the
// exit status. `ready` tells the parent the child got where it waits.
class Child {
 public:
  template <class Body>
  explicit Child(Body body) {
    if (pipe(to_parent_) != 0 || pipe(to_child_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(to_parent_[0]);
      close(to_child_[1]);
      StateSet fresh;
      SetCurrentStateSet(&fresh);
      int rc = 0;
      try {
        rc = body(*this);
      } catch (...) {
        rc = 99;
      }
      _exit(rc);
    }
    close(to_parent_[1]);
    close(to_child_[0]);
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  // In the child.
  void Ready() {
    char c = 1;
    (void)!write(to_parent_[1], &c, 1);
  }
  void AwaitParent() {
    char c;
    (void)!read(to_child_[0], &c, 1);
  }
  // In the parent.
  bool AwaitReady() {
    char c;
    return read(to_parent_[0], &c, 1) == 1;
  }
  void Release() {
    char c = 1;
    (void)!write(to_child_[1], &c, 1);
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  bool Exited() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    waited_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
  int exit_code() const { return exit_code_; }
  pid_t pid() const { return pid_; }

 private:
  int to_parent_[2] = {-1, -1}, to_child_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool waited_ = false;
  int exit_code_ = -1;
};

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

class SharedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentStateSet(&set_);
    base_ = test::MakeTempDir("shared") + "/KELM";
  }
  void TearDown() override {
    Err_Set_Flag(false);
    if (Blk_Is_Open()) Blk_Close_Files();
    SetCurrentStateSet(nullptr);
  }
  void Clear() {
    Err_Set_Flag(false);
    Err_Clear_Text();
  }
  // A closed store with `blocks` blocks of 40 bytes: block n's bytes are n, n+1, ...
  void MakeStore(int blocks) {
    Blk_Create_Files(base_);
    Blk_Open_Files(base_, true, kShareUpdate);
    for (int i = 0; i < blocks; ++i) {
      int32_t n = 0;
      uint8_t* p = Blk_New_Block(40, n);
      for (int j = 0; j < 40; ++j) p[j] = static_cast<uint8_t>(n + j);
    }
    Blk_Close_Files();
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  }

  StateSet set_;
  std::string base_;
};

TEST_F(SharedStoreTest, AKilledUpdateLeavesTheIndexMarkedIncomplete) {
  MakeStore(5);
  Child child([&](Child& self) {
    Blk_Open_Files(base_, true, kShareUpdate);
    int32_t n = 0;
    Blk_New_Block(100, n);
    Blk_Write_Block(2, 300);
    if (Err_Flag()) return 1;
    self.Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(child.AwaitReady());
  kill(child.pid(), SIGKILL);
  EXPECT_EQ(child.Wait(), -SIGKILL);

  Blk_Open_Files(base_, true, kShareUpdate);
  EXPECT_TRUE(Contains(Err_Text_String(), "Index updates incomplete - index is corrupt")) << Err_Text_String();
  Blk_Close_Files();
  Clear();
  Blk_Open_Files(base_, false, kShareReaders);
  EXPECT_TRUE(Contains(Err_Text_String(), "Index updates incomplete - index is corrupt")) << Err_Text_String();
  Blk_Close_Files();
  // A reader of a shared index still opens it: an update may be running there.
  Clear();
  Blk_Set_Shared(true);
  Blk_Open_Files(base_, false, kShareReaders);
  EXPECT_FALSE(Err_Flag()) << Err_Text_String();
  int16_t len = 0;
  const uint8_t* p = Blk_Read_Block(2, len);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(len, 40);
  EXPECT_EQ(p[0], 2);
}

TEST_F(SharedStoreTest, AReaderRetriesALockedEntryThenReportsBusy) {
  MakeStore(10);
  Child child([&](Child& self) {
    Blk_Set_Shared(true);
    Blk_Open_Files(base_, true, kShareUpdate);
    Blk_Lock_Block(7);
    if (Err_Flag()) return 1;
    self.Ready();
    self.AwaitParent();
    Blk_Close_Files();
    return Err_Flag() ? 2 : 0;
  });
  ASSERT_TRUE(child.AwaitReady());

  plat::TestClock clock;
  plat::ScopedClock use(&clock);
  Blk_Set_Shared(true);
  Blk_Open_Files(base_, false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  int16_t len = 0;
  EXPECT_NE(Blk_Read_Block(6, len), nullptr);
  EXPECT_EQ(clock.sleeps(), 0u);
  EXPECT_EQ(Blk_Read_Block(7, len), nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_TRUE(Contains(Err_Text_String(), "This portion of index currently changing - try again soon"))
      << Err_Text_String();
  EXPECT_TRUE(Blk_Index_Busy());
  EXPECT_EQ(clock.sleeps(), 36u);
  EXPECT_EQ(clock.slept_ms(), 36u * 18u);

  // Once the update lets go, the same read succeeds.
  child.Release();
  EXPECT_EQ(child.Wait(), 0);
  Clear();
  const uint8_t* p = Blk_Read_Block(7, len);
  ASSERT_NE(p, nullptr) << Err_Text_String();
  EXPECT_EQ(p[0], 7);
}

TEST_F(SharedStoreTest, AnExclusiveUpdateRefusesReadersAndOtherUpdaters) {
  MakeStore(3);
  Child child([&](Child& self) {
    Blk_Open_Files(base_, true, kShareExclusive);
    if (Err_Flag()) return 1;
    self.Ready();
    self.AwaitParent();
    Blk_Close_Files();
    return 0;
  });
  ASSERT_TRUE(child.AwaitReady());
  Blk_Open_Files(base_, false, kShareReaders);
  EXPECT_TRUE(Contains(Err_Text_String(), "Index is currently being updated - try later")) << Err_Text_String();
  Blk_Close_Files();
  Clear();
  Blk_Open_Files(base_, true, kShareUpdate);
  EXPECT_TRUE(Contains(Err_Text_String(), "Index not available for your exclusive use")) << Err_Text_String();
  EXPECT_TRUE(Contains(Err_Text_String(), "   (A 032 34)")) << Err_Text_String();
  Blk_Close_Files();
  // A reader of a shared index waits a moment at the open; the first read then fails.
  Clear();
  {
    plat::TestClock clock;
    plat::ScopedClock use(&clock);
    Blk_Set_Shared(true);
    Blk_Open_Files(base_, false, kShareReaders);
    EXPECT_EQ(clock.slept_ms(), 2u * 18u);  // one wait per refused file
    EXPECT_TRUE(Contains(Err_Text_String(), "File read failure")) << Err_Text_String();
    Blk_Close_Files();
    Blk_Set_Shared(false);
  }
  child.Release();
  EXPECT_EQ(child.Wait(), 0);
}

// Block k holds {int32 k, int32 version, filler, int32 checksum of the rest}.
void FillChecked(uint8_t* p, int len, int32_t k, int32_t version) {
  StoreI32(p, k);
  StoreI32(p + 4, version);
  uint32_t sum = 0;
  for (int i = 8; i < len - 4; ++i) sum = sum * 31 + (p[i] = static_cast<uint8_t>(k * 7 + version + i));
  for (int i = 0; i < 8; ++i) sum = sum * 31 + p[i];
  StoreI32(p + len - 4, static_cast<int32_t>(sum));
}

bool Checked(const uint8_t* p, int len, int32_t k) {
  if (len < 12 || LoadI32(p) != k) return false;
  uint32_t sum = 0;
  for (int i = 8; i < len - 4; ++i) sum = sum * 31 + p[i];
  for (int i = 0; i < 8; ++i) sum = sum * 31 + p[i];
  return static_cast<uint32_t>(LoadI32(p + len - 4)) == sum;
}

TEST_F(SharedStoreTest, ReadersNeverSeeATornBlockWhileAnUpdateWritesThrough) {
  constexpr int kBlocks = 10000;
  MakeStore(0);
  Child child([&](Child& self) {
    YieldingClock clock;
    plat::ScopedClock use(&clock);
    Blk_Set_Shared(true);
    Blk_Open_Files(base_, true, kShareUpdate);
    self.Ready();
    std::mt19937 rng(3);
    for (int32_t i = 1; i <= kBlocks && !Err_Flag(); ++i) {
      const int16_t len = static_cast<int16_t>(12 + (i * 37) % 2000);
      int32_t n = 0;
      uint8_t* p = Blk_New_Block(len, n);
      if (!p) break;
      FillChecked(p, len, n, 0);
      Blk_Write_Through(n);
      // Now and then an older block changes size, moving and freeing space.
      if (i % 4 == 0) {
        const int32_t k = 1 + static_cast<int32_t>(rng() % i);
        const int16_t len2 = static_cast<int16_t>(12 + rng() % 2000);
        p = Blk_Write_Block(k, len2);
        if (!p) break;
        FillChecked(p, len2, k, i);
        Blk_Write_Through(k);
      }
      Blk_Bump_Tree_Change(1);  // written through: the count of complete blocks
    }
    const bool failed = Err_Flag();
    Blk_Close_Files();
    return failed || Err_Flag() ? 3 : 0;
  });
  ASSERT_TRUE(child.AwaitReady());

  YieldingClock clock;
  plat::ScopedClock use(&clock);
  Blk_Set_Shared(true);
  Blk_Open_Files(base_, false, kShareReaders);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  std::mt19937 rng(11);
  int verified = 0, busy = 0;
  std::string torn;
  auto check = [&](int32_t k) {
    int16_t len = 0;
    const uint8_t* p = Blk_Read_Block(k, len);
    if (!p) {
      if (Blk_Index_Busy()) {
        ++busy;
        Blk_Set_Index_Busy(false);
        Clear();
        return;
      }
      if (torn.empty()) torn = "block " + std::to_string(k) + ": " + Err_Text_String();
      Clear();
      return;
    }
    if (!Checked(p, len, k)) {
      if (torn.empty()) torn = "torn block " + std::to_string(k);
    } else {
      ++verified;
    }
  };
  bool done = false;
  while (!done) {
    done = child.Exited();
    const int32_t a = Blk_Get_Tree_Change(1), b = Blk_Get_Tree_Change(1);
    if (a != b || a <= 0) continue;
    Blk_Flush_All();  // read from the files, not the cache
    for (int j = 0; j < 20; ++j) check(1 + static_cast<int32_t>(rng() % a));
    check(a);
  }
  EXPECT_EQ(child.exit_code(), 0);
  Blk_Flush_All();
  ASSERT_EQ(Blk_Get_Tree_Change(1), kBlocks);
  for (int32_t k = 1; k <= kBlocks; ++k) check(k);
  EXPECT_EQ(torn, "");
  EXPECT_GE(verified, kBlocks);
  RecordProperty("busy", busy);
}

}  // namespace
}  // namespace kelm
