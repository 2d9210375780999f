#include "engine/index/store/rollback_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>

#include <unistd.h>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "engine/index/store/index_file.h"
#include "platform/fs/errors.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Index files of random bytes at base: KELM.IXB of ixb_size bytes, the others
// of 3,000.
void WriteIndexFiles(const std::string& base, size_t ixb_size, unsigned seed) {
  std::mt19937 rng(seed);
  for (const char* ext : {".IXA", ".IXB", ".IXC"}) {
    std::string bytes(ext[3] == 'B' ? ixb_size : 3000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    test::WriteFile(base + ext, bytes);
  }
}

// Writes through the journal as an update makes them: links of a few bytes,
// blocks across unit edges, a long write, writes again into units saved before a sync,
// appends past the original end, a cut and the file grown again. Reads see
// every write at once; a run that dies leaves the files as they were at its
// start, one that commits leaves them as written. With writes behind, the
// appends are gathered in the file's open; syncing ahead, a few units held
// send a sync to its own thread while the writes go on.
class JournalTest : public ::testing::TestWithParam<std::tuple<bool, bool, bool>> {
 protected:
  void SetUp() override {
    SetCurrentStateSet(&set_);
    Jnl_Set_Held_Limit_For_Test(std::get<2>(GetParam()) ? 40 : 0);
    Err_Set_Flag(false);
    dir_ = test::MakeTempDir("jnl");
    base_ = dir_ + "/KELM";
    WriteIndexFiles(base_, 70001, 11);
    original_ = test::ReadFile(base_ + ".IXB");
  }
  void TearDown() override {
    Jnl_Set_Held_Limit_For_Test(0);
    Err_Set_Flag(false);
    SetCurrentStateSet(nullptr);
  }

  // The run's writes; `expected` follows them.
  void Run(IndexFile& f, std::string& expected) {
    std::mt19937 rng(5);
    auto write = [&](int64_t pos, size_t n) {
      std::string data(n, '\0');
      for (char& c : data) c = static_cast<char>(rng());
      ASSERT_EQ(f.WriteAt(pos, data.data(), n), plat::kFsOk);
      if (expected.size() < pos + n) expected.resize(pos + n, '\0');
      expected.replace(static_cast<size_t>(pos), n, data);
    };
    auto check = [&] {
      std::string got(expected.size(), '\0');
      ASSERT_EQ(f.ReadAt(0, got.data(), got.size()), plat::kFsOk);
      ASSERT_TRUE(got == expected) << "a read does not see the writes";
    };
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 300; ++i) {
        const int64_t pos = rng() % 69000;
        write(pos, i % 3 == 0 ? 6 : 1 + rng() % 2172);
      }
      write(int64_t{kJnlSaveUnit} * 7 - 3, 6);          // across a unit edge
      write(1000 + round * 9000, 9000);                 // over some 140 units at once
      write(70001 - 100, 300);                          // across the original end
      write(static_cast<int64_t>(expected.size()), 900);  // appends, one after another
      write(static_cast<int64_t>(expected.size()), 1300);
      write(static_cast<int64_t>(expected.size()) - 1500, 40);  // into what was just appended
      write(static_cast<int64_t>(expected.size()), 6);
      int64_t size = 0;
      ASSERT_EQ(f.Size(&size), plat::kFsOk);
      ASSERT_EQ(size, static_cast<int64_t>(expected.size()));
      std::string last(6, '\0');  // with writes behind, still only in the open's gathered bytes
      ASSERT_EQ(f.ReadAt(size - 6, last.data(), last.size()), plat::kFsOk);
      ASSERT_TRUE(last == expected.substr(expected.size() - 6)) << "a read inside the last append";
      check();
      if (round == 1) {
        ASSERT_EQ(f.Flush(), plat::kFsOk);  // a sync; later writes hold the units again
      }
      if (round == 2) {
        ASSERT_EQ(f.Truncate(50000), plat::kFsOk);
        expected.resize(50000);
        write(49990, 4000);  // into units the cut saved
        check();
      }
    }
    check();
  }

  StateSet set_;
  std::string dir_, base_, original_;
};

TEST_P(JournalTest, ADeadRunIsUndoneAndACommittedOneKept) {
  const bool commit = std::get<0>(GetParam()), behind = std::get<1>(GetParam());
  ASSERT_TRUE(Jnl_Begin(base_, JnlKind::kRollback));
  std::string expected = original_;
  {
    IndexFile f;
    ASSERT_EQ(f.Open(base_ + ".IXB", kShareUpdate, plat::FileCreate::kOpenExisting, false), plat::kFsOk);
    f.Allow_Mapped_Reads();
    if (behind) f.Allow_Write_Behind();
    Run(f, expected);
    if (!commit) {
      // The process dies here: what was not synced never reaches the file.
      Jnl_Abandon();
      Jnl_End(false);
    }
    f.Close();
  }
  if (commit) {
    Jnl_End(true);
    EXPECT_TRUE(test::ReadFile(base_ + ".IXB") == expected) << "the committed run is not on disk";
    EXPECT_EQ(Jnl_Recover(base_), JnlFound::kNone);
  } else {
    EXPECT_FALSE(test::ReadFile(base_ + ".IXB") == original_) << "the run wrote before it died";
    EXPECT_EQ(Jnl_Recover(base_), JnlFound::kRolledBack);
    EXPECT_TRUE(test::ReadFile(base_ + ".IXB") == original_) << "the rollback did not restore the file";
  }
  EXPECT_FALSE(Err_Flag());
}

INSTANTIATE_TEST_SUITE_P(DiesOrCommits, JournalTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Commits" : "Dies") +
                                  (std::get<1>(info.param) ? "WritingBehind" : "") +
                                  (std::get<2>(info.param) ? "SyncingAhead" : "");
                         });

// A shared index: readers in other processes see every write at once, so
// nothing is held back; the journal saves each unit's window ahead of the
// writes, one sync for the many writes an update makes nearby, and a run that
// dies is still undone.
TEST(SharedJournalTest, WritesGoOutAtOnceBehindOneSyncPerWindow) {
  StateSet set;
  SetCurrentStateSet(&set);
  Err_Set_Flag(false);
  Blk_Set_Shared(true);
  const std::string dir = test::MakeTempDir("jnlshared");
  const std::string base = dir + "/KELM";
  constexpr int64_t kWindow = kJnlSharedWindowUnits * kJnlSaveUnit;
  WriteIndexFiles(base, 3 * kWindow - 500, 3);
  std::mt19937 rng(4);
  const std::string original = test::ReadFile(base + ".IXB");
  ASSERT_TRUE(Jnl_Begin(base, JnlKind::kRollback));
  {
    IndexFile f;
    ASSERT_EQ(f.Open(base + ".IXB", kShareUpdate, plat::FileCreate::kOpenExisting, false), plat::kFsOk);
    std::string expected = original;
    for (int i = 0; i < 2000; ++i) {
      const int64_t pos = rng() % (static_cast<int64_t>(original.size()) - 2200);
      std::string data(i % 3 == 0 ? 6 : 1 + rng() % 2172, '\0');
      for (char& c : data) c = static_cast<char>(rng());
      ASSERT_EQ(f.WriteAt(pos, data.data(), data.size()), plat::kFsOk);
      expected.replace(static_cast<size_t>(pos), data.size(), data);
      if (i % 97 == 0) {
        ASSERT_TRUE(test::ReadFile(base + ".IXB") == expected) << "a reader does not see write " << i;
      }
    }
    ASSERT_TRUE(test::ReadFile(base + ".IXB") == expected);
    // Three windows, each saved and synced once (a sync per unit made an
    // update of a shared index wait on the disk for every unit it touched).
    EXPECT_EQ(Jnl_Syncs_For_Test(), 3);
    Jnl_Abandon();  // the process dies here
    Jnl_End(false);
    f.Close();
  }
  EXPECT_EQ(Jnl_Recover(base), JnlFound::kRolledBack);
  EXPECT_TRUE(test::ReadFile(base + ".IXB") == original) << "the rollback did not restore the file";
  EXPECT_FALSE(Err_Flag());
  Blk_Set_Shared(false);
  SetCurrentStateSet(nullptr);
}

// A run that makes the index again keeps the old files whole under their
// aside names instead of journaling every byte: a run that dies (here, or at
// any point of its renames) leaves the old files in place at the next open,
// one that commits leaves the new files and nothing aside; a file another
// open holds is not set aside, and nothing changes.
TEST(JournalAsideTest, OldFilesComeBackOrGoWithTheRun) {
  StateSet set;
  SetCurrentStateSet(&set);
  Err_Set_Flag(false);
  const std::string dir = test::MakeTempDir("jnlaside");
  const std::string base = dir + "/KELM";
  const char* exts[] = {".IXA", ".IXB", ".IXC"};
  const auto files = [&] {
    std::string all;
    for (const char* ext : exts) all += test::ReadFile(base + ext) + "|";
    return all;
  };
  const auto aside_left = [&] {
    for (const char* ext : exts)
      if (access((base + "-OLD" + ext).c_str(), F_OK) == 0) return true;
    return false;
  };
  // The new index: other bytes, written through the journal as a run does.
  const auto write_new = [&] {
    for (const char* ext : exts) {
      IndexFile f;
      ASSERT_EQ(f.Open(base + ext, kShareUpdate, plat::FileCreate::kCreateAlways, false), plat::kFsOk);
      const std::string bytes(5000, ext[3]);
      ASSERT_EQ(f.WriteAt(0, bytes.data(), bytes.size()), plat::kFsOk);
      f.Close();
    }
  };
  WriteIndexFiles(base, 9000, 7);
  const std::string original = files();

  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commits" : "dies");
    ASSERT_TRUE(Jnl_Begin(base, JnlKind::kRollback));
    ASSERT_TRUE(Jnl_Set_Aside());
    EXPECT_TRUE(access((base + ".IXB").c_str(), F_OK) != 0) << "KELM.IXB is still in its place";
    write_new();
    if (commit) {
      Jnl_End(true);
      EXPECT_EQ(files(), std::string(5000, 'A') + "|" + std::string(5000, 'B') + "|" + std::string(5000, 'C') + "|");
    } else {
      Jnl_Abandon();  // the process dies here
      Jnl_End(false);
      EXPECT_TRUE(aside_left());
      EXPECT_EQ(Jnl_Recover(base), JnlFound::kRolledBack);
      EXPECT_TRUE(files() == original) << "the old files are not back";
    }
    EXPECT_FALSE(aside_left()) << "a file is left aside";
    EXPECT_EQ(Jnl_Recover(base), JnlFound::kNone);
  }

  // Killed after its first rename, and after the journal went at the commit.
  WriteIndexFiles(base, 9000, 8);
  const std::string second = files();
  ASSERT_TRUE(Jnl_Begin(base, JnlKind::kRollback));
  ASSERT_TRUE(Jnl_Set_Aside());
  Jnl_Abandon();
  Jnl_End(false);
  ASSERT_EQ(std::rename((base + "-OLD.IXB").c_str(), (base + ".IXB").c_str()), 0);
  ASSERT_EQ(std::rename((base + "-OLD.IXC").c_str(), (base + ".IXC").c_str()), 0);
  EXPECT_EQ(Jnl_Recover(base), JnlFound::kRolledBack);
  EXPECT_TRUE(files() == second);
  EXPECT_FALSE(aside_left());
  test::WriteFile(base + "-OLD.IXA", "left by a kill after a commit");
  ASSERT_TRUE(Jnl_Begin(base, JnlKind::kRollback));
  EXPECT_FALSE(aside_left()) << "a run does not clear what a committed one left aside";

  // Another open of KELM.IXC: nothing is set aside, the run cuts instead.
  {
    IndexFile reader;
    ASSERT_EQ(reader.Open(base + ".IXC", kShareUpdate, plat::FileCreate::kOpenExisting, false), plat::kFsOk);
    EXPECT_FALSE(Jnl_Set_Aside());
    EXPECT_FALSE(Err_Flag());
    EXPECT_FALSE(aside_left());
    reader.Close();
  }
  Jnl_End(false);
  EXPECT_TRUE(files() == second);
  EXPECT_EQ(Jnl_Recover(base), JnlFound::kNone);
  EXPECT_FALSE(Err_Flag());
  SetCurrentStateSet(nullptr);
}

}  // namespace
}  // namespace kelm
