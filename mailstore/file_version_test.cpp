/*
 * Tests version reading on files built by hand and on the project's own library. The helpers build
 * up a version block in layers: Put32 writes numbers, FixedInfo the fixed part, VersionInfo the
 * header and key before it. Tests then place such blocks whole, cut, bare or across read
 * boundaries and check which one is found.
 */
#include "mailstore/file_version.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

using plat::kFixedInfoSignature;
using plat::kFixedInfoSize;
using plat::kFixedInfoStructVersion;

// Low byte first, the order in which the block stores its numbers.
void Put32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}

std::string FixedInfo(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t struct_version = kFixedInfoStructVersion) {
  std::string s;
  Put32(&s, kFixedInfoSignature);
  Put32(&s, struct_version);
  // Two 16-bit numbers share each word, the first in the high half: release 2 and build 683 give
  // 0x000202AB.
  Put32(&s, uint32_t{a} << 16 | b);
  Put32(&s, uint32_t{c} << 16 | d);
  s.append(kFixedInfoSize - s.size(), '\0');
  return s;
}

// The block as a resource holds it: header, key, padding, fixed part.
std::string VersionInfo(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  // The explicit size keeps the zero bytes. The first number, 0x5c or 92, is the whole block: 6 of
  // header, 30 of key, 4 of zeros and 52 of fixed part.
  std::string s("\x5c\x00\x34\x00\x00\x00", 6);
  for (char ch : std::string("VS_VERSION_INFO")) s += {ch, '\0'};
  s.append(4, '\0');  // the key's NUL and the padding
  return s + FixedInfo(a, b, c, d);
}

TEST(FileVersionTest, VersionTextLeavesOutTheBuild) {
  const std::string path = test::MakeTempDir() + "/tool.exe";
  // The file is filler around the block, with no resource table, so the block must be found by its
  // own bytes.
  test::WriteFile(path, "MZ" + std::string(1000, '\x90') + VersionInfo(6, 0, 2, 683) + std::string(77, 'x'));
  TrsFileVersion v;
  ASSERT_TRUE(v.LoadFromFile(path));
  EXPECT_EQ(v.VersionText(), "6.0.2");
  EXPECT_EQ(v.Major(), 6);
  EXPECT_EQ(v.Minor(), 0);
  EXPECT_EQ(v.Release(), 2);
  EXPECT_EQ(v.Build(), 683);
  uint16_t build = 0;
  EXPECT_TRUE(TrsFileVersion::GetFileVersion(path, nullptr, nullptr, nullptr, &build));
  EXPECT_EQ(build, 683);
}

TEST(FileVersionTest, AFileWithoutABlockGivesFalseAndClearsTheObject) {
  const std::string dir = test::MakeTempDir();
  const std::string with = dir + "/with.dll", without = dir + "/plain.txt";
  test::WriteFile(with, VersionInfo(1, 2, 3, 4));
  // A signature without key or structure version is no block; nor is a cut one.
  test::WriteFile(without, FixedInfo(9, 9, 9, 9, 0x12345678) + VersionInfo(5, 5, 5, 5).substr(0, 80));
  TrsFileVersion v;
  ASSERT_TRUE(v.LoadFromFile(with));
  // The object still holds 1.2.3 from the load before, so the empty text and zero numbers below
  // show that a failure clears it.
  EXPECT_FALSE(v.LoadFromFile(without));
  EXPECT_EQ(v.VersionText(), "");
  EXPECT_EQ(v.Major() + v.Minor() + v.Release() + v.Build(), 0);
  EXPECT_FALSE(v.LoadFromFile(dir + "/missing.dll"));
  EXPECT_FALSE(v.LoadFromFile(dir)) << "a folder";
  EXPECT_FALSE(v.LoadFromFile("/dev/zero")) << "no plain file: never read";
}

TEST(FileVersionTest, BlocksAreFoundAcrossReadPiecesAndAKeyedOneWins) {
  const std::string dir = test::MakeTempDir();
  // Blocks that straddle the reader's 1 MiB pieces at every cut of their bytes.
  for (size_t cut : {size_t{1}, size_t{20}, size_t{40}, size_t{41}, size_t{60}, size_t{91}}) {
    // The block starts this many bytes before the 1 MiB mark: 1 leaves all but its first byte to
    // the next piece, 40 splits it just before the fixed part, 41 inside the signature. The cut is
    // also the build number, which ties the result to this file.
    const std::string path = dir + "/big" + std::to_string(cut);
    test::WriteFile(path, std::string((size_t{1} << 20) - cut, 'z') + VersionInfo(6, 2, 0, static_cast<uint16_t>(cut)));
    TrsFileVersion v;
    ASSERT_TRUE(v.LoadFromFile(path)) << cut;
    EXPECT_EQ(v.Build(), cut);
  }
  // A bare block earlier in the file gives way to a later one after its key.
  TFileVersionNumbers n;
  ASSERT_TRUE(FindFixedFileInfo(FixedInfo(1, 1, 1, 1) + "pad" + VersionInfo(2, 2, 2, 2), &n));
  EXPECT_EQ(n.major, 2);
  // With no keyed block to prefer, a bare one is accepted; one byte short of its 52 it is not.
  ASSERT_TRUE(FindFixedFileInfo("xx" + FixedInfo(1, 1, 1, 7), &n));
  EXPECT_EQ(n.build, 7);
  EXPECT_FALSE(FindFixedFileInfo(FixedInfo(1, 1, 1, 1).substr(0, 51), &n));
}

TEST(FileVersionTest, TheLibraryCarriesTheProjectsVersion) {
  TrsFileVersion v;
  // Needs the built library in the binary folder, and the expected values must be defined for this
  // test when it is compiled.
  ASSERT_TRUE(v.LoadFromFile(test::BinaryDir() + "/libKELMU632.so"));
  EXPECT_EQ(v.VersionText(), KELMU_EXPECTED_VERSION);
  EXPECT_EQ(v.Build(), KELMU_EXPECTED_BUILD);
}

}  // namespace
}  // namespace kelm::mail
