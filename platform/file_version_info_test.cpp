/*
 * Builds version blocks with VersionBlock and checks them twice: field by field at fixed offsets,
 * then through the two finders, one over bytes in memory and one over files. The file cases cover
 * a block split between two reads, a truncated one and paths that must be refused.
 */
#include "platform/file_version_info.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/byte_order.h"
#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

// Made at run time, so that this test program's file holds no block.
std::string Block(uint16_t major, uint16_t minor, uint16_t release, uint16_t build, uint32_t type) {
  // The volatile read keeps the compiler from folding the whole block into a constant.
  volatile uint16_t b = build;
  const auto bytes = VersionBlock(major, minor, release, b, type);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The block as a resource compiler lays it out, and read back.
TEST(VersionBlockTest, HasTheResourcesLayoutAndReadsBack) {
  const std::string b = Block(6, 2, 0, 1364, kVersionFileLibrary);
  ASSERT_EQ(b.size(), 92u);
  EXPECT_EQ(LoadLe16(b.data()), 92);
  EXPECT_EQ(LoadLe16(b.data() + 2), 52);
  EXPECT_EQ(LoadLe16(b.data() + 4), 0);
  std::string key;
  // Sixteen 16-bit units from offset 6 end at 38; the fixed part starts at 40, the next multiple
  // of four.
  for (size_t i = 0; i < 16; ++i) key += static_cast<char>(LoadLe16(b.data() + 6 + 2 * i));
  // The explicit length 16 takes in the terminating NUL.
  EXPECT_EQ(key, std::string("VS_VERSION_INFO", 16));
  EXPECT_EQ(LoadLe32(b.data() + 40), kFixedInfoSignature);
  EXPECT_EQ(LoadLe32(b.data() + 44), kFixedInfoStructVersion);
  EXPECT_EQ(LoadLe32(b.data() + 48), (6u << 16) | 2u);
  EXPECT_EQ(LoadLe32(b.data() + 52), 1364u);
  EXPECT_EQ(LoadLe32(b.data() + 56), (6u << 16) | 2u) << "the product version is the file version";
  EXPECT_EQ(LoadLe32(b.data() + 76), kVersionFileLibrary);
  TFileVersionNumbers n;
  ASSERT_TRUE(FindFixedFileInfo("ELF" + std::string(33, '\0') + b, &n));
  EXPECT_EQ(n.major, 6);
  EXPECT_EQ(n.minor, 2);
  EXPECT_EQ(n.release, 0);
  EXPECT_EQ(n.build, 1364);
}

TEST(VersionBlockTest, FilesAreReadWholeAndOnlyPlainOnes) {
  const std::string dir = test::MakeTempDir("ver");
  const std::string big = dir + "/big";
  // Across the reader's 1 MiB pieces.
  test::WriteFile(big, std::string((size_t{1} << 20) - 50, 'z') + Block(1, 2, 3, 4, kVersionFileApp) + "end");
  TFileVersionNumbers n;
  // The block starts 50 bytes before the 1 MiB mark and its signature 40 bytes later, so the first
  // piece holds just 10 of the 52 fixed bytes.
  ASSERT_TRUE(ReadFileVersion(big, &n));
  EXPECT_EQ(n.release, 3);
  EXPECT_EQ(n.build, 4);
  test::WriteFile(dir + "/cut", Block(1, 2, 3, 4, kVersionFileApp).substr(0, 91));
  EXPECT_FALSE(ReadFileVersion(dir + "/cut", &n));
  EXPECT_FALSE(ReadFileVersion(dir + "/absent", &n));
  EXPECT_FALSE(ReadFileVersion(dir, &n));
  EXPECT_FALSE(ReadFileVersion("/dev/zero", &n));
}

}  // namespace
}  // namespace kelm::plat
