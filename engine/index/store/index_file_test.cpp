#include "engine/index/store/index_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "platform/fs/errors.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Reads served from the read-ahead window, or from a view of the file, give
// what single reads give: the file's bytes, this open's own writes and cuts
// included, and the same codes at the end of the file.
class IndexFileReadAhead : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SetCurrentStateSet(&set_);
    path_ = test::MakeTempDir("ixf") + "/KELM.IXB";
    std::mt19937 rng(7);
    bytes_.resize(200000);
    for (char& c : bytes_) c = static_cast<char>(rng());
    test::WriteFile(path_, bytes_);
    ASSERT_EQ(f_.Open(path_, kShareUpdate, plat::FileCreate::kOpenExisting, false), plat::kFsOk);
    f_.Allow_Read_Ahead();
    if (GetParam()) f_.Allow_Mapped_Reads();
  }
  void TearDown() override {
    f_.Close();
    SetCurrentStateSet(nullptr);
  }
  std::string Read(int64_t pos, size_t count, int expect = plat::kFsOk) {
    std::string out(count, '\0');
    EXPECT_EQ(f_.ReadAt(pos, out.data(), count), expect) << pos << " " << count;
    return out;
  }

  StateSet set_;
  std::string path_;
  std::string bytes_;
  IndexFile f_;
};

TEST_P(IndexFileReadAhead, ReadsUpAndDownTheFileGiveItsBytes) {
  struct Walk {
    int64_t first;
    int64_t step;  // negative: down the file
    size_t count;
  };
  for (const Walk& w : {Walk{0, 2172, 2172}, Walk{190000, -2172, 2172}, Walk{5000, 6, 6},
                        Walk{150000, -6, 6}, Walk{3, 40000, 1000}}) {
    for (int64_t pos = w.first; pos >= 0 && pos + static_cast<int64_t>(w.count) <= 200000; pos += w.step) {
      ASSERT_EQ(Read(pos, w.count), bytes_.substr(static_cast<size_t>(pos), w.count)) << pos;
      if (pos > 180000 && w.step > 0) break;
    }
  }
}

// A chain's reads go from one stretch of the file to another, each down the
// file: more stretches than windows, then a write in one already read.
TEST_P(IndexFileReadAhead, ReadsGoingThroughSeveralStretchesGiveTheirBytes) {
  const int64_t starts[] = {60000, 195000, 120000, 30000, 170000};
  for (int step = 0; step < 40; ++step) {
    for (int64_t first : starts) {
      const int64_t pos = first - int64_t{step} * 700 - (step % 3) * 7;
      ASSERT_EQ(Read(pos, 500), bytes_.substr(static_cast<size_t>(pos), 500)) << pos;
    }
  }
  const std::string changed(50, 'w');
  ASSERT_EQ(f_.WriteAt(59990, changed.data(), changed.size()), plat::kFsOk);
  bytes_.replace(59990, 50, changed);
  for (int64_t first : starts)
    EXPECT_EQ(Read(first - 20, 500), bytes_.substr(static_cast<size_t>(first - 20), 500)) << first;
}

TEST_P(IndexFileReadAhead, OwnWritesAndCutsAreSeen) {
  ASSERT_EQ(Read(1000, 100), bytes_.substr(1000, 100));  // the window now holds 1000..
  const std::string changed(100, 'x');
  ASSERT_EQ(f_.WriteAt(1050, changed.data(), changed.size()), plat::kFsOk);
  bytes_.replace(1050, 100, changed);
  EXPECT_EQ(Read(1000, 200), bytes_.substr(1000, 200));
  ASSERT_EQ(f_.Truncate(1100), plat::kFsOk);
  Read(1000, 200, kIoShortRead);
  EXPECT_EQ(Read(1000, 100), bytes_.substr(1000, 100));
}

TEST_P(IndexFileReadAhead, TheEndOfTheFileIsAShortRead) {
  EXPECT_EQ(Read(199000, 1000), bytes_.substr(199000, 1000));
  Read(199500, 1000, kIoShortRead);
  Read(250000, 10, kIoShortRead);
  EXPECT_EQ(Read(199990, 10), bytes_.substr(199990, 10));
}

TEST_P(IndexFileReadAhead, WhatTheFileGrowsByIsRead) {
  EXPECT_EQ(Read(100, 10), bytes_.substr(100, 10));
  const std::string tail(3000, 't');
  ASSERT_EQ(f_.WriteAt(200000, tail.data(), tail.size()), plat::kFsOk);
  EXPECT_EQ(Read(199000, 2000), bytes_.substr(199000) + tail.substr(0, 1000));
  // Far past the first view: the file's hole and the bytes written there.
  const int64_t far = 200000 + (int64_t{20} << 20);
  ASSERT_EQ(f_.WriteAt(far, tail.data(), tail.size()), plat::kFsOk);
  EXPECT_EQ(Read(far - 10, 20), std::string(10, '\0') + tail.substr(0, 10));
  EXPECT_EQ(Read(far + 2990, 10), tail.substr(0, 10));
  Read(far + 2995, 10, kIoShortRead);
  EXPECT_EQ(Read(150, 10), bytes_.substr(150, 10));
}

INSTANTIATE_TEST_SUITE_P(WindowAndView, IndexFileReadAhead, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "View" : "Window"; });

}  // namespace
}  // namespace kelm
