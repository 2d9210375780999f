/*
 * Checks IndexFile against a copy of the file held in memory. The fixture writes 200000
 * pseudo-random bytes, opens the file and allows read-ahead; the tests then compare what Read
 * returns with the same range of bytes_. A test that writes to the file must make the same change
 * in bytes_, or its later comparisons fail.
 */
#include "engine/index/index_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/instance_state.h"
#include "engine/index/block_store.h"
#include "platform/fs/errors.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Reads served from the read-ahead window give what single reads give: the
// file's bytes, this open's own writes and cuts included, and the same codes
// at the end of the file.
class IndexFileReadAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentStateSet(&set_);
    path_ = test::MakeTempDir("ixf") + "/KELM.IXB";
    // The fixed seed gives the same bytes on each run, so a failing position can be reproduced.
    std::mt19937 rng(7);
    bytes_.resize(200000);
    for (char& c : bytes_) c = static_cast<char>(rng());
    test::WriteFile(path_, bytes_);
    ASSERT_EQ(f_.Open(path_, kShareUpdate, plat::FileCreate::kOpenExisting, false), plat::kFsOk);
    f_.Allow_Read_Ahead();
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

TEST_F(IndexFileReadAhead, ReadsUpAndDownTheFileGiveItsBytes) {
  struct Walk {
    int64_t first;
    int64_t step;  // negative: down the file
    size_t count;
  };
  // The last walk leaves gaps: it reads 1000 bytes at 3, 40003, 80003, 120003 and 160003.
  for (const Walk& w : {Walk{0, 2172, 2172}, Walk{190000, -2172, 2172}, Walk{5000, 6, 6},
                        Walk{150000, -6, 6}, Walk{3, 40000, 1000}}) {
    for (int64_t pos = w.first; pos >= 0 && pos + static_cast<int64_t>(w.count) <= 200000; pos += w.step) {
      ASSERT_EQ(Read(pos, w.count), bytes_.substr(static_cast<size_t>(pos), w.count)) << pos;
      // Only upward walks stop early; the downward walk from 190000 must go on past this check.
      if (pos > 180000 && w.step > 0) break;
    }
  }
}

TEST_F(IndexFileReadAhead, OwnWritesAndCutsAreSeen) {
  ASSERT_EQ(Read(1000, 100), bytes_.substr(1000, 100));  // the window now holds 1000..
  const std::string changed(100, 'x');
  // The write covers 1050 to 1149, so it changes half of the range just read and goes on beyond
  // it.
  ASSERT_EQ(f_.WriteAt(1050, changed.data(), changed.size()), plat::kFsOk);
  bytes_.replace(1050, 100, changed);
  EXPECT_EQ(Read(1000, 200), bytes_.substr(1000, 200));
  ASSERT_EQ(f_.Truncate(1100), plat::kFsOk);
  // Only 100 of the 200 bytes are left after the cut; the next read ends exactly at the new end
  // and must succeed.
  Read(1000, 200, kIoShortRead);
  EXPECT_EQ(Read(1000, 100), bytes_.substr(1000, 100));
}

TEST_F(IndexFileReadAhead, TheEndOfTheFileIsAShortRead) {
  EXPECT_EQ(Read(199000, 1000), bytes_.substr(199000, 1000));
  Read(199500, 1000, kIoShortRead);
  Read(250000, 10, kIoShortRead);
  EXPECT_EQ(Read(199990, 10), bytes_.substr(199990, 10));
}

}  // namespace
}  // namespace kelm
