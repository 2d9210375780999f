#include "engine/index/store/index_snapshot.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "engine/index/store/index_file.h"
#include "engine/index/store/journal_layout.h"
#include "engine/index/store/rollback_journal.h"
#include "platform/fs/errors.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// How the update under the reader ends.
enum class End { kCommits, kDiesAndIsRolledBack, kFailsAndUndoesItself };

// An updater and a reader of one shared index, each an instance of its own
// (as two processes are): the reader opens the files read-only through its
// snapshot while the updater writes them through its journal.
class SnapshotTest : public ::testing::TestWithParam<End> {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("snap");
    base_ = dir_ + "/KELM";
    std::mt19937 rng(7);
    for (const char* ext : {".IXA", ".IXB", ".IXC"}) {
      std::string bytes(ext[3] == 'B' ? 90001 : 5000, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      test::WriteFile(base_ + ext, bytes);
    }
    original_ = test::ReadFile(base_ + ".IXB");
    AsUpdater();
    Err_Set_Flag(false);
    Blk_Set_Shared(true);
    AsReader();
    Err_Set_Flag(false);
  }
  void TearDown() override {
    AsReader();
    Snap_Stop();
    Err_Set_Flag(false);
    AsUpdater();
    Blk_Set_Shared(false);
    Err_Set_Flag(false);
    SetCurrentStateSet(nullptr);
  }
  void AsUpdater() { SetCurrentStateSet(&updater_); }
  void AsReader() { SetCurrentStateSet(&reader_); }

  // The reader's view of KELM.IXB: its size and all its bytes, or the result
  // of a failed read.
  int ReadAll(IndexFile& f, std::string& out) {
    int64_t size = 0;
    if (const int rc = f.Size(&size)) return rc;
    out.assign(static_cast<size_t>(size), '\0');
    return f.ReadAt(0, out.data(), out.size());
  }

  // Writes as an update of a shared index makes them: blocks and links all
  // over, appends, a cut and writes into what it cut.
  void Write(IndexFile& f, std::string& expected, std::mt19937& rng, int count) {
    auto write = [&](int64_t pos, size_t n) {
      std::string data(n, '\0');
      for (char& c : data) c = static_cast<char>(rng());
      ASSERT_EQ(f.WriteAt(pos, data.data(), n), plat::kFsOk);
      if (expected.size() < pos + n) expected.resize(pos + n, '\0');
      expected.replace(static_cast<size_t>(pos), n, data);
    };
    for (int i = 0; i < count; ++i) write(rng() % 88000, i % 3 == 0 ? 6 : 1 + rng() % 2172);
    write(static_cast<int64_t>(expected.size()), 3000);
  }

  StateSet updater_, reader_;
  std::string dir_, base_, original_;
};

TEST_P(SnapshotTest, AReaderSeesTheStateBeforeTheUpdateUntilItsEnd) {
  const End end = GetParam();
  AsReader();
  Snap_Start(base_);
  IndexFile r;
  ASSERT_EQ(r.Open(base_ + ".IXB", kShareReaders, plat::FileCreate::kOpenExisting, false), plat::kFsOk);
  std::string seen;
  ASSERT_EQ(ReadAll(r, seen), plat::kFsOk);
  ASSERT_TRUE(seen == original_);
  EXPECT_TRUE(Snap_Held());
  EXPECT_FALSE(Snap_Fixed());

  // An update starts and writes while the reader is in a find: that find does
  // not hold (its reads may mix the two states) and is made again.
  AsUpdater();
  std::mt19937 rng(9);
  std::string expected = original_;
  ASSERT_TRUE(Jnl_Begin(base_, JnlKind::kRollback));
  auto* w = new IndexFile;
  ASSERT_EQ(w->Open(base_ + ".IXB", kShareUpdate, plat::FileCreate::kOpenExisting, false), plat::kFsOk);
  Write(*w, expected, rng, 200);
  AsReader();
  EXPECT_FALSE(Snap_Held());

  // The next find reads the state before the update, whatever the update
  // writes meanwhile, cuts and grows.
  Snap_Refresh();
  EXPECT_TRUE(Snap_Fixed());
  ASSERT_EQ(ReadAll(r, seen), plat::kFsOk);
  EXPECT_TRUE(seen == original_) << "the reader sees the update's writes";
  AsUpdater();
  Write(*w, expected, rng, 300);
  ASSERT_EQ(w->Truncate(60000), plat::kFsOk);
  expected.resize(60000);
  Write(*w, expected, rng, 50);
  AsReader();
  ASSERT_EQ(ReadAll(r, seen), plat::kFsOk);
  EXPECT_TRUE(seen == original_) << "the reader sees the update's writes or its cut";
  char past[8];
  EXPECT_EQ(r.ReadAt(static_cast<int64_t>(original_.size()) - 4, past, sizeof past), kIoShortRead);
  EXPECT_TRUE(Snap_Held());

  AsUpdater();
  if (end == End::kCommits) {
    w->Close();
    Jnl_End(true);
  } else if (end == End::kDiesAndIsRolledBack) {
    Jnl_Abandon();  // the process dies here
    Jnl_End(false);
    w->Close();
    // A killed update's journal still gives the state before it, and the
    // reader's look at the journal does not make it look alive.
    AsReader();
    ASSERT_EQ(ReadAll(r, seen), plat::kFsOk);
    EXPECT_TRUE(seen == original_);
    StateSet other;
    SetCurrentStateSet(&other);
    EXPECT_EQ(Jnl_Recover(base_), JnlFound::kRolledBack);
    EXPECT_FALSE(Err_Flag());
    AsUpdater();
  } else {
    w->Close();
    Jnl_End(false);
  }
  delete w;
  EXPECT_FALSE(Err_Flag());

  // The journal went: the earlier state can no longer be read, the find that
  // read on is made again, in the new state.
  AsReader();
  EXPECT_EQ(ReadAll(r, seen), kIoStateChanged);
  EXPECT_FALSE(Snap_Held());
  Snap_Refresh();
  EXPECT_FALSE(Snap_Fixed());
  ASSERT_EQ(ReadAll(r, seen), plat::kFsOk);
  EXPECT_TRUE(seen == (end == End::kCommits ? expected : original_));
  EXPECT_TRUE(Snap_Held());
  r.Close();
}

INSTANTIATE_TEST_SUITE_P(Ends, SnapshotTest,
                         ::testing::Values(End::kCommits, End::kDiesAndIsRolledBack, End::kFailsAndUndoesItself),
                         [](const auto& info) {
                           switch (info.param) {
                             case End::kCommits: return std::string("Commits");
                             case End::kDiesAndIsRolledBack: return std::string("DiesAndIsRolledBack");
                             default: return std::string("FailsAndUndoesItself");
                           }
                         });

// A creation has no earlier state: a reader of its index is told it is busy;
// once the creation is done, the reader reads the new index.
TEST(SnapshotCreationTest, AnIndexBeingCreatedIsBusy) {
  StateSet updater, reader;
  const std::string dir = test::MakeTempDir("snapnew");
  const std::string base = dir + "/KELM";
  for (const char* ext : {".IXA", ".IXB", ".IXC"}) test::WriteFile(base + ext, std::string(4000, 'k'));
  SetCurrentStateSet(&updater);
  Err_Set_Flag(false);
  ASSERT_TRUE(Jnl_Begin(base, JnlKind::kCreation));
  SetCurrentStateSet(&reader);
  Snap_Start(base);
  IndexFile r;
  ASSERT_EQ(r.Open(base + ".IXB", kShareReaders, plat::FileCreate::kOpenExisting, false), plat::kFsOk);
  char b[16];
  EXPECT_EQ(r.ReadAt(0, b, sizeof b), kIoStateChanged);
  SetCurrentStateSet(&updater);
  Jnl_End(true);
  EXPECT_FALSE(Err_Flag());
  SetCurrentStateSet(&reader);
  Snap_Refresh();
  EXPECT_EQ(r.ReadAt(0, b, sizeof b), plat::kFsOk);
  EXPECT_EQ(b[0], 'k');
  r.Close();
  Snap_Stop();
  SetCurrentStateSet(nullptr);
}

}  // namespace
}  // namespace kelm
