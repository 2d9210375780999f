/*
 * Checks the archive from both sides: archives packed in memory are read back, and some are cut or
 * altered first to see where the directory ends or extraction raises. Stream positions for the
 * damage come from a reader over the intact bytes, so they follow the packer's output. The last
 * two tests take their input from disk, the resource files and the archive the build packed, and
 * need the KELM_HOME_ paths defined when compiling.
 */
#include "app/homepage/resource_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/homepage/home_page.h"

namespace kelm {
namespace {

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int32_t At(const std::string& b, size_t at) {
  uint32_t v = 0;
  // Puts the four bytes together from the highest down, so the result does not depend on the
  // host's byte order.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return static_cast<int32_t>(v);
}

TEST(ResourceArchive, CheckWordTable) {
  // For offset 7 and size 65540 the product 2147418100 still fits a signed int32, and / 24 gives
  // 89475754, or 0x5554AAA, so 0x4AAA lands above the 7. Offsets 0x12345 and 0x10007 show that
  // only the low 16 bits count.
  const struct { int64_t h; int32_t size; uint32_t want; } kCases[] = {
      {7, 0, 7},
      {7, 24, 7u | (32765u << 16)},
      {0x12345, 1, 0x2345u | ((32765u / 24) << 16)},
      {7, 65540, 0x4AAA0007u},
      // From 65,543 the product wraps negative; the division truncates toward zero.
      // (flooring would give 0xAFFF here)
      {7, 65543, 0xB0000007u},
      {0x10007, 70000, 0x887D0007u},
  };
  for (const auto& c : kCases) EXPECT_EQ(static_cast<uint32_t>(ArchiveCheckWord(c.h, c.size)), c.want) << c.size;
  EXPECT_LT(static_cast<int32_t>(65543u * 32765u), 0);
}

TEST(ResourceArchive, MagicOnlyHasNoEntries) {
  TResourceFileReader r(std::string("KELMRES"));
  std::string out;
  EXPECT_TRUE(r.entries().empty());
  EXPECT_FALSE(r.ExtractFile("template.xsl", &out));
}

TEST(ResourceArchive, BadOrShortMagicIsInvalidFile) {
  // Unlike entry names, the magic is compared with its case, so "kelmres" is refused.
  for (const char* bytes : {"", "KELMRE", "KELMREZ", "kelmres"}) {
    try {
      TResourceFileReader r{std::string(bytes)};
      ADD_FAILURE() << bytes;
    } catch (const ArchiveError& e) {
      EXPECT_STREQ(e.what(), "Invalid File");
    }
  }
}

TEST(ResourceArchive, FindsWithoutCaseAndTheLastOfTwoNames) {
  TResourceFileReader r(PackResourceArchive({{"styles.css", "a{}"}, {"x.gif", "GIF"}, {"STYLES.css", "b{}"}}));
  std::string out;
  ASSERT_TRUE(r.ExtractFile("STYLES.CSS", &out));
  EXPECT_EQ(out, "b{}");
  ASSERT_NE(r.FindEntry("X.GIF"), nullptr);
  EXPECT_EQ(r.FindEntry("x.gif")->name, "x.gif");
  EXPECT_EQ(r.FindEntry("missing"), nullptr);
}

TEST(ResourceArchive, CheckWordOffByOneEndsTheDirectoryThere) {
  std::string a = PackResourceArchive({{"one", "first"}, {"two", "second"}, {"three", "third"}});
  TResourceFileReader whole(a);
  ASSERT_EQ(whole.entries().size(), 3u);
  // The first stream's end is where the second header starts, and the byte there is the low byte
  // of its check word.
  const size_t second = static_cast<size_t>(whole.FindEntry("one")->data_offset + whole.FindEntry("one")->compressed_size);
  a[second] = static_cast<char>(a[second] + 1);
  TResourceFileReader r(a);
  // "three" is intact but lost too, because the walk reaches a header only through the one before
  // it.
  ASSERT_EQ(r.entries().size(), 1u);
  std::string out;
  EXPECT_TRUE(r.ExtractFile("one", &out));
  EXPECT_EQ(out, "first");
  EXPECT_FALSE(r.ExtractFile("two", &out));
}

TEST(ResourceArchive, DamagedStreamsRaise) {
  const std::string data(5000, 'q');
  const std::string a = PackResourceArchive({{"f", data}});
  TResourceFileReader good(a);
  const size_t at = static_cast<size_t>(good.FindEntry("f")->data_offset);
  std::string corrupt = a;
  corrupt[at + 2] ^= 0x55;  // inside the deflate data
  corrupt[at + 3] ^= 0x55;
  std::string out;
  EXPECT_THROW(TResourceFileReader(corrupt).ExtractFile("f", &out), ArchiveError);
  // Cut inside the stream: the entry stays in the directory, its extraction fails.
  for (size_t cut : {at + 1, at + 6}) {
    // The constructor accepts the cut archive because header and name are whole; only inflating
    // runs out of input.
    TResourceFileReader r(a.substr(0, cut));
    ASSERT_NE(r.FindEntry("f"), nullptr) << cut;
    EXPECT_THROW(r.ExtractFile("f", &out), ArchiveError) << cut;
  }
  // A header that claims more bytes than its stream holds.
  std::string longer = a;
  const int32_t size = 6000;
  // The check word is rebuilt for the new size, or the directory would end before the entry. The
  // stream then ends after 5000 of the claimed 6000 bytes.
  const int32_t check = ArchiveCheckWord(7, size);
  for (int i = 0; i < 4; ++i) {
    longer[7 + i] = static_cast<char>((static_cast<uint32_t>(check) >> (8 * i)) & 0xFF);
    longer[11 + i] = static_cast<char>((static_cast<uint32_t>(size) >> (8 * i)) & 0xFF);
  }
  EXPECT_THROW(TResourceFileReader(longer).ExtractFile("f", &out), ArchiveError);
  // Each failed extraction put the string back to its earlier length, here 0.
  EXPECT_TRUE(out.empty());
}

TEST(ResourceArchive, TruncatedHeadersAndNamesEndQuietly) {
  const std::string a = PackResourceArchive({{"one", "first"}, {"two", "second"}});
  for (size_t cut = 7; cut < a.size(); ++cut) {
    TResourceFileReader r(a.substr(0, cut));  // never throws, never reads past the end
    // A cut inside the second header leaves one entry, while a cut inside the second stream still
    // leaves both.
    EXPECT_LE(r.entries().size(), 2u);
  }
}

TEST(ResourceArchive, LargeEntryRoundTrips) {
  // Bytes that do not compress, so the archive itself passes 65,540 bytes.
  std::string big(70000, '\0');
  uint32_t x = 12345;
  // The 32-bit product wraps and its top byte is used, which gives the same bytes in each run.
  for (auto& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  ASSERT_GE(big.size(), 65540u);
  // Size 70000 makes the check word's product wrap, and "after" is found only if the walk steps
  // over the whole big stream.
  const std::string a = PackResourceArchive({{"small", "s"}, {"big.bin", big}, {"after", "tail"}});
  ASSERT_GE(a.size(), 65540u);
  TResourceFileReader r(a);
  std::string out;
  ASSERT_TRUE(r.ExtractFile("big.bin", &out));
  EXPECT_EQ(out, big);
  out.clear();
  ASSERT_TRUE(r.ExtractFile("after", &out));
  EXPECT_EQ(out, "tail");
}

// Every file of app/search/resources/ goes through the packer and back.
TEST(ResourceArchive, EveryResourceFileRoundTrips) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : std::filesystem::directory_iterator(KELM_HOME_RESOURCES_DIR))
    if (e.is_regular_file()) files.emplace_back(e.path().filename().string(), ReadAll(e.path()));
  ASSERT_GE(files.size(), 7u);
  TResourceFileReader r(PackResourceArchive(files));
  ASSERT_EQ(r.entries().size(), files.size());
  // Looking up by name needs file names that differ in more than case; otherwise the later file's
  // bytes would come back for both.
  for (const auto& [name, bytes] : files) {
    std::string out;
    ASSERT_TRUE(r.ExtractFile(name, &out)) << name;
    EXPECT_EQ(out, bytes) << name;
  }
}

// The archive the build packed, on disk and as the program carries it.
TEST(ResourceArchive, BuiltArchiveHoldsTheHomePageInItsOrder) {
  const std::string built = ReadAll(KELM_HOME_ARCHIVE_FILE);
  TResourceFileReader r(built);
  // The first entry sits at header offset 7, its check word built from 7.
  EXPECT_EQ(At(built, 7) & 0xFFFF, 7);
  const char* kOrder[] = {"template.xsl", "header.gif", "styles.css", "logobanner.gif",
                          "headerbackground.gif", "background.gif", "lookhere.gif"};
  ASSERT_EQ(r.entries().size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    // entries() runs from the last packed to the first, so template.xsl, packed first, is at index
    // 6.
    EXPECT_EQ(r.entries()[6 - i].name, kOrder[i]);
    std::string out;
    ASSERT_TRUE(r.ExtractFile(kOrder[i], &out));
    EXPECT_EQ(out, ReadAll(std::filesystem::path(KELM_HOME_RESOURCES_DIR) / kOrder[i])) << kOrder[i];
  }
  auto embedded = OpenHomeResources();
  ASSERT_TRUE(embedded);
  EXPECT_EQ(embedded->entries().size(), 7u);
}

}  // namespace
}  // namespace kelm
