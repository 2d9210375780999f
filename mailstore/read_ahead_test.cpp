#include "mailstore/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/registry/worker_count.h"

namespace kelm::mail {
namespace {

struct Prepared {
  std::string text;
  bool full = false;
};

using Ahead = TReadAhead<int, Prepared>;

// Items 0..n-1 keyed "k<i>", every third one marked; the source writes what
// it was given and counts the items it prepared off the caller's thread.
class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    caller_ = std::this_thread::get_id();
    // The environment's count comes before any setting a test leaves.
    setenv(plat::kWorkerCountEnv, "4", 1);
  }
  void TearDown() override { unsetenv(plat::kWorkerCountEnv); }

  class Source final : public Ahead::Source {
   public:
    explicit Source(ReadAheadTest* t) : t_(t) {}
    bool Prepare(const int& input, bool full, Prepared* out) override {
      if (std::this_thread::get_id() != t_->caller_) ++t_->apart_;
      if (input == t_->failing_) return false;
      out->text = "item " + std::to_string(input);
      out->full = full;
      return true;
    }

   private:
    ReadAheadTest* t_;
  };
  Ahead::MakeSource Make() {
    return [this] { return std::make_unique<Source>(this); };
  }
  static std::string Key(int i) { return "k" + std::to_string(i); }
  static void List(Ahead& ahead, int n) {
    for (int i = 0; i < n; ++i) ahead.Listed(Key(i), i, i % 3 == 0);
  }

  std::thread::id caller_;
  std::atomic<int> apart_{0};
  int failing_ = -1;
};

// Opens in listing order get what was made for their own item, the first
// excepted (nothing was asked before it); a failed item is the open's.
TEST_F(ReadAheadTest, OpensInOrderTakeTheirOwnItems) {
  failing_ = 5;
  Ahead ahead(Make(), 3);
  List(ahead, 12);
  EXPECT_EQ(ahead.Take(Key(0)), nullptr);
  for (int i = 1; i < 12; ++i) {
    SCOPED_TRACE(i);
    Prepared* p = ahead.Take(Key(i));
    if (i == failing_) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->text, "item " + std::to_string(i));
    EXPECT_TRUE(p->full);
    // Another open of the same item (a part after its message).
    EXPECT_EQ(ahead.Take(Key(i), true, false), p);
  }
  ahead.Stop();
  EXPECT_GT(apart_, 0);
}

// Following the marked items prepares only those, in less than full; a
// later run from the start (the reading after the scan) asks again in full.
TEST_F(ReadAheadTest, MarkedRunsThenAFullRunFromTheStart) {
  Ahead ahead(Make(), 2);
  List(ahead, 13);
  EXPECT_EQ(ahead.Take(Key(0), true, false), nullptr);
  for (int i = 3; i < 13; i += 3) {
    SCOPED_TRACE(i);
    Prepared* p = ahead.Take(Key(i), true, false);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->full);
  }
  EXPECT_EQ(ahead.Take(Key(0)), nullptr);
  for (int i = 1; i < 13; ++i) {
    SCOPED_TRACE(i);
    Prepared* p = ahead.Take(Key(i));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->full);
  }
  EXPECT_EQ(ahead.Take("nothing listed"), nullptr);
}

// What an open is given, after the opens before it: only its own item,
// prepared as fully as it wants, and only in its turn.
TEST_F(ReadAheadTest, AnOpenIsGivenItsOwnItemInItsTurn) {
  const struct {
    const char* what;
    std::vector<int> before;  // opened first, in full
    int key;
    bool marked_only, full;
    bool given;
  } cases[] = {
      {"the next item", {0}, 1, false, true, true},
      {"the one after next, its turn asked for with the next", {0, 1}, 2, false, true, true},
      {"the first item of a listing asks for the next only", {}, 0, false, true, false},
      {"an item out of turn", {4}, 5, false, true, false},
      {"scattered opens", {2, 6}, 7, false, true, false},
      {"back in the listing", {5, 6, 2}, 3, false, true, false},
      {"less than full was not asked for", {0}, 1, true, false, true},
      {"the next marked item of a marked run", {}, 3, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ahead ahead(Make(), 3);
    List(ahead, 10);
    for (const int b : c.before) ahead.Take(Key(b));
    Prepared* p = ahead.Take(Key(c.key), c.marked_only, c.full);
    EXPECT_EQ(p != nullptr, c.given);
  }
  // A marked run that begins at the first marked item asks for the next ones.
  Ahead ahead(Make(), 3);
  List(ahead, 10);
  EXPECT_EQ(ahead.Take(Key(0), true, false), nullptr);
  ASSERT_NE(ahead.Take(Key(3), true, false), nullptr);
  // A full open of an item prepared less than full is not given it.
  EXPECT_EQ(ahead.Take(Key(6)), nullptr);
}

// A turn passed leaves its item for a later look, which neither takes it nor
// moves the run; the item's open then takes it.
TEST_F(ReadAheadTest, APassedTurnLeavesItsItemForALook) {
  Ahead ahead(Make(), 3);
  List(ahead, 10);
  ahead.Passed(Key(0));
  EXPECT_EQ(ahead.Peek(Key(0)), nullptr);  // nothing was asked before it
  EXPECT_EQ(ahead.Peek(Key(5)), nullptr);  // not asked for yet
  Prepared* seen = ahead.Peek(Key(1));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->text, "item 1");
  ahead.Passed(Key(1));
  ASSERT_NE(ahead.Peek(Key(1)), nullptr);
  ASSERT_NE(ahead.Peek(Key(4)), nullptr);
  Prepared* taken = ahead.Take(Key(1));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->text, "item 1");
  EXPECT_EQ(ahead.Peek(Key(1)), taken);
  // A listing that starts anew forgets what was asked for the last one.
  ahead.Listing_Starts();
  List(ahead, 10);
  EXPECT_EQ(ahead.Peek(Key(2)), nullptr);
}

// What a caller lets go of goes on the thread when there is one, else at once.
TEST_F(ReadAheadTest, WhatIsLetGoOfGoesOnce) {
  for (const bool with_thread : {false, true}) {
    SCOPED_TRACE(with_thread);
    auto counted = std::make_shared<int>(0);
    std::weak_ptr<int> watch = counted;
    Ahead ahead(Make(), 2);
    List(ahead, 4);
    if (with_thread) ahead.Take(Key(0));
    ahead.Dispose(std::move(counted));
    ahead.Stop();
    EXPECT_TRUE(watch.expired());
  }
}

void SetThreads(plat::RegRoot root, const char* text) {
  plat::RegKey key;
  ASSERT_EQ(key.Create(root, plat::kWorkerCountKey, plat::kRegAllAccess), plat::kRegOk);
  if (text) key.WriteString(plat::kWorkerCountValue, text);
  else key.DeleteValue(plat::kWorkerCountValue);
}

// The work ahead follows the worker count the engine reads with: the
// environment, then the user's "Threads", then the machine's; 1 prepares
// nothing apart.
TEST_F(ReadAheadTest, AWorkerCountOfOnePreparesNothingApart) {
  const struct {
    const char* env;
    const char* user;
    const char* machine;
    bool apart;
  } cases[] = {
      {nullptr, nullptr, nullptr, true}, {nullptr, "1", nullptr, false}, {nullptr, nullptr, "1", false},
      {nullptr, "4", "1", true},         {"1", nullptr, nullptr, false}, {"4", "1", "1", true},
      {"x", "1", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "-") + "/" + (c.user ? c.user : "-") + "/" +
                 (c.machine ? c.machine : "-"));
    if (c.env) setenv(plat::kWorkerCountEnv, c.env, 1);
    else unsetenv(plat::kWorkerCountEnv);
    SetThreads(plat::RegRoot::kCurrentUser, c.user);
    SetThreads(plat::RegRoot::kLocalMachine, c.machine);
    apart_ = 0;
    Ahead ahead(Make(), 4);
    List(ahead, 6);
    EXPECT_EQ(ahead.Take(Key(0)), nullptr);
    EXPECT_EQ(ahead.Take(Key(1)) != nullptr, c.apart);
    ahead.Stop();
    EXPECT_EQ(apart_ > 0, c.apart);
  }
  SetThreads(plat::RegRoot::kCurrentUser, nullptr);
  SetThreads(plat::RegRoot::kLocalMachine, nullptr);
}

}  // namespace
}  // namespace kelm::mail
