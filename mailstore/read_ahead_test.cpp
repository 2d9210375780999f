#include "mailstore/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/worker_count.h"

namespace kelm::mail {
namespace {

struct Prepared {
  std::string text;
  bool full = false;
};

// Items 0..n-1 keyed "k<i>", every third one marked; the work writes what it
// was given and counts the items it prepared on a thread other than the caller's.
class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override { caller_ = std::this_thread::get_id(); }
  void TearDown() override { unsetenv(plat::kWorkerCountEnv); }

  TReadAhead<int, Prepared>::Work Work() {
    return [this](const int& input, bool full, Prepared* out) {
      if (std::this_thread::get_id() != caller_) ++apart_;
      if (input == failing_) return false;
      out->text = "item " + std::to_string(input);
      out->full = full;
      return true;
    };
  }
  static std::string Key(int i) { return "k" + std::to_string(i); }
  static void List(TReadAhead<int, Prepared>& ahead, int n) {
    for (int i = 0; i < n; ++i) ahead.Listed(Key(i), i, i % 3 == 0);
  }

  std::thread::id caller_;
  std::atomic<int> apart_{0};
  int failing_ = -1;
};

// Opens in listing order get what the work made for their own item, the
// first excepted (nothing was asked before it); a failed item is the open's.
TEST_F(ReadAheadTest, OpensInOrderTakeTheirOwnItems) {
  failing_ = 5;
  TReadAhead<int, Prepared> ahead(Work(), 3);
  List(ahead, 12);
  EXPECT_EQ(ahead.Take(Key(0), false, true), nullptr);
  for (int i = 1; i < 12; ++i) {
    SCOPED_TRACE(i);
    Prepared* p = ahead.Take(Key(i), false, true);
    if (i == failing_) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->text, "item " + std::to_string(i));
    EXPECT_TRUE(p->full);
    // Another open of the same item (an attachment after its message).
    EXPECT_EQ(ahead.Take(Key(i), false, true), p);
  }
  ahead.Stop();
  EXPECT_GT(apart_, 0);
}

// Following the marked items prepares only those, in less than full; a
// later run from the start (the reading after the scan) asks again in full.
TEST_F(ReadAheadTest, MarkedRunsThenAFullRunFromTheStart) {
  TReadAhead<int, Prepared> ahead(Work(), 2);
  List(ahead, 13);
  EXPECT_EQ(ahead.Take(Key(0), true, false), nullptr);
  for (int i = 3; i < 13; i += 3) {
    SCOPED_TRACE(i);
    Prepared* p = ahead.Take(Key(i), true, false);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->full);
  }
  EXPECT_EQ(ahead.Take(Key(0), false, true), nullptr);
  for (int i = 1; i < 13; ++i) {
    SCOPED_TRACE(i);
    Prepared* p = ahead.Take(Key(i), false, true);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->full);
  }
  // An item skipped is not prepared for an open that comes back to it out
  // of turn; unknown keys get nothing.
  EXPECT_EQ(ahead.Take("nothing listed", false, true), nullptr);
}

// A part prepared less than an open wants is not given to it.
TEST_F(ReadAheadTest, LessThanWantedIsNotTaken) {
  TReadAhead<int, Prepared> ahead(Work(), 4);
  List(ahead, 7);
  EXPECT_EQ(ahead.Take(Key(0), true, false), nullptr);
  EXPECT_EQ(ahead.Take(Key(3), false, true), nullptr);
  Prepared* p = ahead.Take(Key(4), false, true);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->full);
}

// One worker, as the engine is told to read with: nothing apart, nothing
// prepared.
TEST_F(ReadAheadTest, AWorkerCountOfOnePreparesNothing) {
  setenv(plat::kWorkerCountEnv, "1", 1);
  TReadAhead<int, Prepared> ahead(Work(), 4);
  List(ahead, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ahead.Take(Key(i), false, true), nullptr);
  ahead.Stop();
  EXPECT_EQ(apart_, 0);
}

}  // namespace
}  // namespace kelm::mail
