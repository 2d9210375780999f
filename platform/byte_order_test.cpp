/*
 * Checks the little-endian load, store and append helpers against bytes written out by hand, so
 * that byte order, sign and width are each pinned to literal values.
 */
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm {
namespace {

TEST(ByteOrder, ReadsLowByteFirstSignedAndUnsigned) {
  const uint8_t b[8] = {0xFE, 0xFF, 0xFF, 0x80, 0x01, 0x02, 0x03, 0x84};
  EXPECT_EQ(LoadLe16(b), 0xFFFEu);
  EXPECT_EQ(LoadLeI16(b), -2);
  EXPECT_EQ(LoadLe32(b), 0x80FFFFFEu);
  EXPECT_EQ(LoadLeI32(b), static_cast<int32_t>(0x80FFFFFEu));
  EXPECT_EQ(LoadLe64(b), 0x8403020180FFFFFEull);
  // The last byte, 0x84, becomes the top one, and its set high bit makes the signed value
  // negative.
  EXPECT_LT(LoadLeI64(b), 0);
  const char c[2] = {'\x34', '\x12'};  // char bytes read the same
  EXPECT_EQ(LoadLe16(c), 0x1234u);
}

TEST(ByteOrder, StoresKeepTheLowBytes) {
  uint8_t b[8] = {};
  StoreLe16(b, static_cast<uint16_t>(-2));
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[1], 0xFF);
  // Only the low 32 bits survive the cast: 0x123456789 becomes 0x23456789.
  StoreLe32(b, static_cast<uint32_t>(int64_t{0x123456789}));
  EXPECT_EQ(LoadLe32(b), 0x23456789u);
  StoreLe64(b, 0x0102030405060708ull);
  EXPECT_EQ(b[0], 0x08);
  EXPECT_EQ(b[7], 0x01);
}

TEST(ByteOrder, AppendsToStringsAndVectors) {
  std::string s;
  AppendLe16(s, 0x0201);
  AppendLe32(s, 0x06050403);
  // The literal holds no zero byte, so the constructor takes all six.
  EXPECT_EQ(s, std::string("\x01\x02\x03\x04\x05\x06"));
  std::vector<uint8_t> v;
  AppendLe64(v, 0x0807060504030201ull);
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[7], 8);
}

}  // namespace
}  // namespace kelm
