#include "engine/core/byte_record.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

TEST(ByteRecord, IntegersAtTheirOffsets) {
  ByteRecord<16> r;
  r.SetI16(0, -2);
  r.SetU16(2, 0xBEEF);
  r.SetI32(4, -5);
  r.SetU32(8, 0x01020304u);
  r.SetI32(12, int64_t{0x1FFFFFFFF});  // the low four bytes
  EXPECT_EQ(r.bytes[0], 0xFE);
  EXPECT_EQ(r.I16(0), -2);
  EXPECT_EQ(r.U16(0), 0xFFFEu);
  EXPECT_EQ(r.U16(2), 0xBEEFu);
  EXPECT_EQ(r.I32(4), -5);
  EXPECT_EQ(r.bytes[8], 0x04);
  EXPECT_EQ(r.U32(8), 0x01020304u);
  EXPECT_EQ(r.I32(12), -1);
  r.Clear();
  EXPECT_EQ(r.U32(12), 0u);
}

TEST(ByteRecord, StringsAfterTheirLengthByte) {
  ByteRecord<8> r;
  r.SetStr(0, 5, "abcdefg");  // cut to the width
  EXPECT_EQ(r.bytes[0], 5);
  EXPECT_EQ(r.View(0, 5), "abcde");
  r.SetStr(0, 5, "xy");  // the bytes after stay
  EXPECT_EQ(r.bytes[3], 'c');
  r.SetStrCleared(0, 5, "xy");  // the field is zeroed first
  EXPECT_EQ(r.bytes[3], 0);
  EXPECT_EQ(r.Str(0, 5).view(), "xy");
  r.bytes[0] = 200;  // a length above the width reads as the width
  EXPECT_EQ(r.View(0, 5).size(), 5u);
}

}  // namespace
}  // namespace kelm
