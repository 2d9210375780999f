/*
 * Checks the writer from three sides: images read back through Storage, files read by olefile
 * where it is installed, and raw bytes decoded here without either. Each test builds a tree with
 * Add calls, then takes the result from Image or WriteFile. Pattern makes stream contents in which
 * misplaced sectors show, while Directory decodes the entries that CheckTree walks for order and
 * colours. The last two tests cover refused input and the handling of existing, missing and linked
 * target files.
 */
#include "platform/ole/compound_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "platform/ole/compound_file_layout.h"
#include "tests/support/compound_streams.h"
#include "tests/support/olefile_dump.h"
#include "tests/support/test_env.h"

namespace kelm::plat::ole {
namespace {

using Node = CompoundFileWriter::Node;
constexpr Node kRoot = CompoundFileWriter::kRoot;
// The leading fields of a class identifier are stored little-endian, so 0B 0D 02 00 reads as
// 00020D0B in the text form checked below.
constexpr std::array<uint8_t, 16> kClsid{{0x0B, 0x0D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x46}};

// 131 is odd, so the values run through 256 bytes before repeating, and i >> 9 adds 1 per 512-byte
// sector: with seed 0, byte 0 is 0 and byte 512 is 1. Two neighbouring sectors in the wrong order
// therefore change the contents.
std::string Pattern(size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + (i >> 9) + seed) & 0xFF);
  return out;
}

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}
uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// The directory entries of an image (files whose FAT the header lists).
struct RawEntry {
  std::u16string name;
  uint8_t type, color;
  uint32_t left, right, child;
};
// Decodes the image without Storage, so that a mistake shared by writer and reader can still show.
// The FAT is joined from the sectors the header lists, then the directory's chain is followed
// through it.
std::vector<RawEntry> Directory(const std::string& img) {
  std::vector<uint32_t> fat;
  for (uint32_t i = 0; i < Le32(img, kHdrNumFatSectors) && i < kHeaderDifatCount; ++i) {
    // The header fills the first 512 bytes, so sector 0 starts at 512 and sector s at (s + 1) *
    // 512.
    const size_t at = (size_t{Le32(img, kHdrDifat + 4 * i)} + 1) * 512;
    for (size_t k = 0; k < 128; ++k) fat.push_back(Le32(img, at + 4 * k));
  }
  std::vector<RawEntry> out;
  for (uint32_t s = Le32(img, kHdrFirstDirSector); s != kEndOfChain && s < fat.size(); s = fat[s]) {
    for (size_t k = 0; k < 4; ++k) {
      const size_t at = (size_t{s} + 1) * 512 + k * kDirEntrySize;
      RawEntry e{{}, static_cast<uint8_t>(img[at + kDeType]), static_cast<uint8_t>(img[at + kDeColor]),
                 Le32(img, at + kDeLeft), Le32(img, at + kDeRight), Le32(img, at + kDeChild)};
      // The length counts bytes with the terminator: for "sub" it is 8, which is 4 units, and the
      // last u is 2. Comparing u + 1 also makes a free entry's length of 0 yield an empty name.
      for (size_t u = 0; u + 1 < Le16(img, at + kDeNameLength) / 2u; ++u) e.name.push_back(Le16(img, at + 2 * u));
      out.push_back(e);
    }
  }
  return out;
}

// Checks the sibling tree under `link`: names strictly increasing in order,
// no red node with a red child, the same number of black nodes on every path.
// The black height, or -1 (with a failure recorded).
int CheckTree(const std::vector<RawEntry>& d, uint32_t link, std::vector<std::u16string>* in_order) {
  if (link == kNoStream) return 0;
  if (link >= d.size()) {
    ADD_FAILURE() << "link " << link << " outside the directory";
    return -1;
  }
  const RawEntry& e = d[link];
  for (uint32_t k : {e.left, e.right})
    if (e.color == kRed && k != kNoStream && k < d.size() && d[k].color == kRed) ADD_FAILURE() << "red under red";
  const int l = CheckTree(d, e.left, in_order);
  // Taken between the two subtrees, so the names come out in tree order for the caller to compare.
  in_order->push_back(e.name);
  const int r = CheckTree(d, e.right, in_order);
  // The failure below is already recorded; passing -1 up avoids a second report about the heights
  // here.
  if (l < 0 || r < 0) return -1;
  if (l != r) {
    ADD_FAILURE() << "black heights " << l << " and " << r;
    return -1;
  }
  return l + (e.color == kBlack ? 1 : 0);
}

TEST(CompoundFileWriter, StreamsAndStoragesReadBackThroughBothReaders) {
  CompoundFileWriter w;
  // Around the mini-sector and cutoff edges, empty, and large.
  std::map<std::string, std::string> want;
  // 70001 bytes exceed the sink's 64 KiB buffer, and the large streams of this test take 8 + 9 +
  // 137 + 10 + 8 = 172 sectors, so the FAT needs a second sector.
  const size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 70001};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const std::string name = "S" + std::to_string(sizes[i]);
    want[name] = Pattern(sizes[i], static_cast<unsigned>(i));
    ASSERT_EQ(w.AddStream(kRoot, name, want[name]), Status::kOk);
  }
  Node folder = 0, inner = 0;
  ASSERT_EQ(w.AddStorage(kRoot, std::string("Größe Ordner"), &folder), Status::kOk);
  ASSERT_EQ(w.AddStorage(folder, std::string("inner"), &inner), Status::kOk);
  ASSERT_EQ(w.AddStorage(inner, std::string("empty storage")), Status::kOk);
  for (auto [parent, path, size] : {std::tuple{folder, "Größe Ordner/note", 100}, {folder, "Größe Ordner/Page", 5000},
                                    {inner, "Größe Ordner/inner/deep", 4096}, {inner, "Größe Ordner/inner/z", 0}}) {
    const std::string p = path;
    want[p] = Pattern(static_cast<size_t>(size), static_cast<unsigned>(p.size()));
    ASSERT_EQ(w.AddStream(parent, p.substr(p.rfind('/') + 1), want[p]), Status::kOk);
  }
  ASSERT_EQ(w.SetClassId(kRoot, kClsid), Status::kOk);
  ASSERT_EQ(w.SetClassId(inner, kClsid), Status::kOk);
  // The two times differ by 1, so swapped fields would be noticed.
  ASSERT_EQ(w.SetTimes(folder, 130000000000000000, 130000000000000001), Status::kOk);

  const std::string path = test::MakeTempDir("cfbw") + "/out.cfb";
  ASSERT_EQ(w.WriteFile(path), Status::kOk);
  std::string image;
  ASSERT_EQ(w.Image(&image), Status::kOk);
  EXPECT_EQ(test::ReadFile(path), image);
  EXPECT_EQ(image.size() % 512, 0u);

  for (int from_memory = 0; from_memory < 2; ++from_memory) {
    SCOPED_TRACE(from_memory ? "memory" : "file");
    Storage root;
    ASSERT_EQ(from_memory ? Storage::OpenMemory(image.data(), image.size(), &root) : Storage::OpenFile(path, &root),
              Status::kOk);
    EXPECT_EQ(root.Stat().type, ElementType::kRoot);
    EXPECT_EQ(root.Stat().clsid, kClsid);
    EXPECT_EQ(test::OurStreams(root), want);
    Storage f, i;
    // Opened in another letter case than it was added with, beyond ASCII too.
    ASSERT_EQ(root.OpenStorage(std::string("GRÖßE ordner"), &f), Status::kOk);
    EXPECT_EQ(f.Stat().created, 130000000000000000u);
    EXPECT_EQ(f.Stat().modified, 130000000000000001u);
    ASSERT_EQ(f.OpenStorage(std::string("INNER"), &i), Status::kOk);
    EXPECT_EQ(i.Stat().clsid, kClsid);
    // The enumeration follows the directory's order: length, then name.
    std::vector<std::string> names;
    for (const Element& e : root.List()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"S0", "S1", "S63", "S64", "S65", "S4095", "S4096", "S4097", "S70001",
                                               "Größe Ordner"}));
  }

  auto theirs = test::OlefileStreams(path, true);
  // The checks through Storage have run by now, so a missing olefile skips just the comparison
  // with an outside reader.
  if (theirs.empty()) GTEST_SKIP() << "python3-olefile is not installed";
  EXPECT_EQ(theirs, want);
  EXPECT_EQ(test::OlefileClassId(path), "00020D0B-0000-0000-C000-000000000046");
  EXPECT_EQ(test::OlefileClassId(path, "Größe Ordner/inner"), "00020D0B-0000-0000-C000-000000000046");
}

TEST(CompoundFileWriter, SiblingTreesAreRedBlackTreesInTheDirectoryOrder) {
  // Counts of 2^k - 1 such as 7, 15 and 31 fill the tree and leave no red node; their neighbours
  // have a red deepest level. With 100, six levels hold 63 black nodes and 37 red leaves remain.
  for (int count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 31, 33, 64, 100}) {
    SCOPED_TRACE(count);
    CompoundFileWriter w;
    Node sub = 0;
    ASSERT_EQ(w.AddStorage(kRoot, std::u16string(u"sub"), &sub), Status::kOk);
    std::vector<std::u16string> names;
    // 7919 and 1000 share no factor, so the numbers in up to 100 names all differ and no stream is
    // refused as a duplicate: i = 1 gives A919, i = 2 gives zz838.
    for (int i = 0; i < count; ++i) {
      // Lengths and cases mixed, so that length must come before the letters.
      std::u16string n = (i % 3 == 0 ? u"b" : i % 3 == 1 ? u"A" : u"zz") + Utf8ToUtf16(std::to_string(i * 7919 % 1000));
      names.push_back(n);
      ASSERT_EQ(w.AddStream(sub, n, std::string(static_cast<size_t>(i), 'x')), Status::kOk);
    }
    std::string image;
    ASSERT_EQ(w.Image(&image), Status::kOk);
    const auto dir = Directory(image);
    ASSERT_GT(dir.size(), sub);
    EXPECT_EQ(dir[kRoot].color, kBlack);
    std::vector<std::u16string> top, order;
    CheckTree(dir, dir[kRoot].child, &top);
    EXPECT_EQ(top, std::vector<std::u16string>{u"sub"});
    if (count > 0) {
      EXPECT_EQ(dir[dir[sub].child].color, kBlack) << "a tree's root is black";
    }
    CheckTree(dir, dir[sub].child, &order);
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return CompareNames(a, b) < 0; });
    EXPECT_EQ(order, names);
    // Entries past the last are free.
    for (size_t i = count + 2; i < dir.size(); ++i) {
      // The root and "sub" come before the streams, hence count + 2. With 3 streams, entries 0 to
      // 4 are in use and 5 to 7 fill up the second sector.
      EXPECT_EQ(dir[i].type, 0);
      EXPECT_EQ(dir[i].left, kNoStream);
      EXPECT_EQ(dir[i].child, kNoStream);
    }
  }
}

TEST(CompoundFileWriter, LargeFilesListTheirFatInDifatSectors) {
  // The header lists 109 FAT sectors (6.8 MB); each DIFAT sector 127 more.
  struct Case {
    size_t size;
    // 6 MiB need 97 FAT sectors, which fit the header. 7 MiB + 555 need 113, leaving 4 for one
    // DIFAT sector; 15 MiB need 242, and the 133 beyond the header exceed one sector's 127.
    uint32_t difat_sectors;
  } cases[] = {{6 * 1024 * 1024, 0}, {7 * 1024 * 1024 + 555, 1}, {15 * 1024 * 1024, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    CompoundFileWriter w;
    const std::string big = Pattern(c.size, 7);
    ASSERT_EQ(w.AddStream(kRoot, std::string("big"), big), Status::kOk);
    ASSERT_EQ(w.AddStream(kRoot, std::string("small"), "tiny"), Status::kOk);
    const std::string path = test::MakeTempDir("cfbw") + "/big.cfb";
    ASSERT_EQ(w.WriteFile(path), Status::kOk);
    const std::string image = test::ReadFile(path);
    EXPECT_EQ(Le32(image, kHdrNumDifat), c.difat_sectors);
    Storage root;
    ASSERT_EQ(Storage::OpenFile(path, &root), Status::kOk);
    const auto ours = test::OurStreams(root);
    // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of contents.
    EXPECT_TRUE(ours.at("big") == big);
    EXPECT_EQ(ours.at("small"), "tiny");
    if (c.difat_sectors == 0) continue;
    auto theirs = test::OlefileStreams(path, true);
    if (theirs.empty()) continue;  // no olefile
    ASSERT_EQ(theirs.size(), 2u) << theirs.begin()->first;
    EXPECT_TRUE(theirs["big"] == big);
  }
}

TEST(CompoundFileWriter, RefusesWhatTheFormatCannotHold) {
  CompoundFileWriter w;
  Node stream = 0;
  ASSERT_EQ(w.AddStream(kRoot, std::string("Data"), "x", &stream), Status::kOk);
  // 31 units is the longest name accepted; one more unit is among the bad cases below.
  const std::u16string longest(31, u'n');
  EXPECT_EQ(w.AddStream(kRoot, longest, ""), Status::kOk);
  struct Case {
    Node parent;
    std::u16string name;
  } bad[] = {
      {kRoot, u""},           {kRoot, longest + u"n"}, {kRoot, u"a/b"},  {kRoot, u"a\\b"},
      {kRoot, u"a:b"},        {kRoot, u"a!b"},         {kRoot, u"DATA"},  // a sibling's name in another case
      {stream, u"below"},     {99, u"nowhere"},
  };
  for (const Case& c : bad) {
    EXPECT_EQ(w.AddStream(c.parent, c.name, "y"), Status::kInvalidArgument) << Utf16ToUtf8(c.name);
    EXPECT_EQ(w.AddStorage(c.parent, c.name), Status::kInvalidArgument) << Utf16ToUtf8(c.name);
  }
  EXPECT_EQ(w.SetClassId(stream, kClsid), Status::kInvalidArgument);
  EXPECT_EQ(w.SetTimes(99, 1, 2), Status::kInvalidArgument);
  std::string image;
  ASSERT_EQ(w.Image(&image), Status::kOk);
  Storage root;
  ASSERT_EQ(Storage::OpenMemory(image.data(), image.size(), &root), Status::kOk);
  // Just "Data" and the 31-unit name are there, so the refused calls left nothing behind.
  EXPECT_EQ(root.List().size(), 2u);
}

TEST(CompoundFileWriter, WritesOverTheCallersFileOrMakesAPrivateOne) {
  CompoundFileWriter w;
  ASSERT_EQ(w.AddStream(kRoot, std::string("s"), "abc"), Status::kOk);
  std::string image;
  ASSERT_EQ(w.Image(&image), Status::kOk);
  const std::string dir = test::MakeTempDir("cfbw");
  struct stat st {};
  // A longer file made by the caller is cut to the image; its mode stays.
  test::WriteFile(dir + "/given", std::string(100000, 'q'));
  // 0640 differs from the 0600 of a new file, so a file replaced instead of overwritten would show
  // in its mode.
  ASSERT_EQ(chmod((dir + "/given").c_str(), 0640), 0);
  ASSERT_EQ(w.WriteFile(dir + "/given"), Status::kOk);
  EXPECT_EQ(test::ReadFile(dir + "/given"), image);
  ASSERT_EQ(stat((dir + "/given").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A missing one is made for this user only.
  ASSERT_EQ(w.WriteFile(dir + "/new"), Status::kOk);
  ASSERT_EQ(stat((dir + "/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A symbolic link is not followed, a missing folder is an error.
  ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/link").c_str()), 0);
  // The target does not exist, so following the link could create it. The exclusive open fails on
  // the link itself, and O_NOFOLLOW refuses it on the second try.
  EXPECT_EQ(w.WriteFile(dir + "/link"), Status::kIoError);
  EXPECT_NE(access((dir + "/target").c_str(), F_OK), 0);
  // The first open fails with ENOENT rather than EEXIST, so WriteFile makes no second attempt.
  EXPECT_EQ(w.WriteFile(dir + "/no/such/file"), Status::kIoError);
}

}  // namespace
}  // namespace kelm::plat::ole
