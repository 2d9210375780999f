#include "platform/fs/file_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/errors.h"
#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

constexpr int64_t kFileBytes = int64_t{16} << 20;
constexpr int64_t kWindow = int64_t{1} << FileView::kWindowShift;
// What one fault may map beyond its window where the page cache holds a
// large folio after all.
constexpr int64_t kSlack = int64_t{2} << 20;

// The byte the test file holds at pos.
uint8_t ByteAt(int64_t pos) { return static_cast<uint8_t>((pos * 7 + pos / 4096) & 0xff); }

// What the process holds of the mapping that starts at p (its smaps Rss), in bytes.
int64_t MappedResident(const void* p) {
  FILE* f = std::fopen("/proc/self/smaps", "r");
  if (!f) return -1;
  char line[512];
  bool in = false;
  int64_t rss = -1;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  while (std::fgets(line, sizeof line, f)) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2) {
      in = from == start;
      continue;
    }
    long kb = 0;
    if (in && std::sscanf(line, "Rss: %ld kB", &kb) == 1) {
      rss = int64_t{kb} << 10;
      break;
    }
  }
  std::fclose(f);
  return rss;
}

class FileViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = kelm::test::MakeTempDir("view");
    FileOptions o;
    o.access = FileAccess::kReadWrite;
    o.create = FileCreate::kCreateAlways;
    ASSERT_EQ(kFsOk, f_.OpenNative(dir + "/data.bin", o));
    // In 4 KB pieces, as the index files are written: one big write leaves
    // large folios in the page cache, and a fault maps a whole one.
    std::vector<uint8_t> page(4096);
    for (int64_t at = 0; at < kFileBytes; at += 4096) {
      for (int64_t i = 0; i < 4096; ++i) page[static_cast<size_t>(i)] = ByteAt(at + i);
      size_t done = 0;
      ASSERT_EQ(kFsOk, f_.WriteAt(at, page.data(), page.size(), &done));
    }
  }

  // Reads one byte of every page through the view, as an owner does.
  int64_t ReadEveryPage(const FileView& v, bool note) {
    int64_t wrong = 0;
    for (int64_t pos = 0; pos < v.size(); pos += 4096) {
      wrong += v.data()[pos] != ByteAt(pos);
      if (note) v.Note_Read(pos, 1);
    }
    return wrong;
  }

  File f_;
};

TEST_F(FileViewTest, WithoutNotesTheWholeFileStaysMapped) {
  // The measure the next test counts on: reads alone keep every page.
  FileView v;
  ASSERT_EQ(kFsOk, v.Map(f_, kFileBytes));
  EXPECT_EQ(0, ReadEveryPage(v, false));
  EXPECT_GT(MappedResident(v.data()), kFileBytes / 2);
}

TEST_F(FileViewTest, NotedReadsHoldNoMoreThanTheBudget) {
  for (const int64_t budget : {kWindow, int64_t{1} << 20, int64_t{4} << 20}) {
    SCOPED_TRACE(budget);
    FileView v;
    v.Set_Budget(budget);
    ASSERT_EQ(kFsOk, v.Map(f_, kFileBytes));
    EXPECT_EQ(0, ReadEveryPage(v, true));
    const int64_t held = MappedResident(v.data());
    EXPECT_GE(held, 0);
    EXPECT_LE(held, budget + kSlack);
    // Released pages read right again.
    EXPECT_EQ(0, ReadEveryPage(v, true));
    v.Release_Pages();
    EXPECT_EQ(0, MappedResident(v.data()));
  }
}

TEST_F(FileViewTest, AReadAcrossWindowsCountsEach) {
  FileView v;
  v.Set_Budget(4 * kWindow);
  ASSERT_EQ(kFsOk, v.Map(f_, kFileBytes));
  // One long read over 8 windows passes a budget of 4: all are let go.
  std::vector<uint8_t> buf(static_cast<size_t>(8 * kWindow));
  std::memcpy(buf.data(), v.data() + kWindow, buf.size());
  v.Note_Read(kWindow, static_cast<int64_t>(buf.size()));
  EXPECT_EQ(0, MappedResident(v.data()));
  EXPECT_EQ(ByteAt(kWindow + 5), buf[5]);
  // Reads the view does not hold count nothing.
  v.Note_Read(kFileBytes - 10, 100);
  v.Note_Read(-5, 10);
  v.Note_Read(kFileBytes, 1);
}

TEST_F(FileViewTest, OwnWritesAreSeenAtOnceAfterARelease) {
  FileView v;
  v.Set_Budget(kWindow);
  ASSERT_EQ(kFsOk, v.Map(f_, kFileBytes));
  EXPECT_EQ(0, ReadEveryPage(v, true));
  const char text[] = "written";
  size_t done = 0;
  ASSERT_EQ(kFsOk, f_.WriteAt(5 * kWindow + 3, text, sizeof text, &done));
  EXPECT_EQ(0, std::memcmp(v.data() + 5 * kWindow + 3, text, sizeof text));
  v.Release_Pages();
  EXPECT_EQ(0, std::memcmp(v.data() + 5 * kWindow + 3, text, sizeof text));
}

TEST_F(FileViewTest, ThreadsReadRightWhileOthersRelease) {
  FileView v;
  v.Set_Budget(2 * kWindow);
  ASSERT_EQ(kFsOk, v.Map(f_, kFileBytes));
  std::vector<int64_t> wrong(4, 0);
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      for (int64_t pos = t * 1000; pos < kFileBytes; pos += 4096 + 3 * t) {
        wrong[static_cast<size_t>(t)] += v.data()[pos] != ByteAt(pos);
        v.Note_Read(pos, 1);
      }
    });
  for (auto& r : readers) r.join();
  for (const int64_t w : wrong) EXPECT_EQ(0, w);
  EXPECT_LE(MappedResident(v.data()), 2 * kWindow + 4 * kSlack);
}

TEST_F(FileViewTest, MapAgainStartsAFreshCount) {
  FileView v;
  v.Set_Budget(kWindow);
  ASSERT_EQ(kFsOk, v.Map(f_, kFileBytes / 2));
  EXPECT_EQ(0, ReadEveryPage(v, true));
  ASSERT_EQ(kFsOk, v.Map(f_, kFileBytes));
  EXPECT_EQ(kFileBytes, v.size());
  EXPECT_EQ(0, ReadEveryPage(v, true));
  EXPECT_LE(MappedResident(v.data()), kWindow + kSlack);
  v.Unmap();
  EXPECT_EQ(nullptr, v.data());
  v.Note_Read(0, 10);  // nothing mapped: nothing to count
}

}  // namespace
}  // namespace kelm::plat
