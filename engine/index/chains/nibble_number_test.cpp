#include "engine/index/chains/nibble_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace kelm {
namespace {

void MoveOneByOne(uint8_t* data, int32_t from, int32_t to, int32_t count) {
  for (int32_t i = 0; i < count; ++i) Nib_Put(data, to + i, Nib_Get(data, from + i));
}

// The byte-wise move must equal the nibble-by-nibble one for every parity of
// both ends, overlapping or not, and leave the nibbles around the target alone.
TEST(NibbleMoveTest, EqualsTheMoveOneByOne) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> a(64);
    for (auto& b : a) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> b = a;
    const int32_t to = 1 + static_cast<int32_t>(rng() % 60);
    const int32_t from = to + 1 + static_cast<int32_t>(rng() % 30);
    const int32_t count = static_cast<int32_t>(rng() % (2 * 64 - from + 1));
    Nib_Move(a.data(), from, to, count);
    MoveOneByOne(b.data(), from, to, count);
    ASSERT_EQ(a, b) << "from " << from << " to " << to << " count " << count;
  }
}

// A number written nibble by nibble: the start mark on its first nibble.
void WriteOneByOne(uint8_t* data, int32_t& n, uint32_t value) {
  int len = 1;
  while (len < kNibMaxDigits && (value >> (3 * len)) != 0) ++len;
  for (int i = len - 1; i >= 0; --i)
    Nib_Put(data, ++n, static_cast<uint8_t>(((value >> (3 * i)) & 7) | (i == len - 1 ? 8 : 0)));
}

// Numbers of every length written from odd and even positions: the same
// nibbles as one by one, and the halves around them untouched.
TEST(NibbleNumberTest, WriteEqualsTheWriteOneByOne) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> a(32);
    for (auto& b : a) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> b = a;
    const int32_t start = static_cast<int32_t>(rng() % 24);
    const uint32_t value = static_cast<uint32_t>(rng()) >> (rng() % 33 % 32);
    int32_t na = start, nb = start;
    Nib_Write_Number(a.data(), na, value);
    WriteOneByOne(b.data(), nb, value);
    ASSERT_EQ(na, nb) << value;
    ASSERT_EQ(a, b) << "value " << value << " from " << start;
    ASSERT_EQ(Nib_Length(value), nb - start) << value;
  }
}

TEST(NibbleNumberTest, WrittenNumbersReadBackFromTheirEnd) {
  const uint32_t values[] = {0, 1, 7, 8, 63, 64, 4095, 65535, 0x7FFFFFFF, 0xFFFFFFFF};
  uint8_t data[64] = {};
  int32_t n = 0;
  for (uint32_t v : values) Nib_Write_Number(data, n, v);
  for (int i = static_cast<int>(std::size(values)) - 1; i >= 0; --i) EXPECT_EQ(Db_Read_Nibble_Number(data, n), values[i]);
  EXPECT_EQ(n, 0);
}

// The marks counted a byte at a time and sixteen at a time: every length up to
// a full block (both parities, so the last byte's high half is left out when
// it lies past n), random bytes and bytes of all marks.
TEST(NibbleNumberTest, CountMarksEqualsTheCountOneByOne) {
  std::mt19937 rng(13);
  std::vector<uint8_t> data(kNibMaxPosition / 2 + 1);
  for (int fill = 0; fill < 3; ++fill) {
    for (auto& b : data) b = fill == 0 ? static_cast<uint8_t>(rng()) : (fill == 1 ? 0xFF : 0x88);
    for (int32_t n = 0; n <= kNibMaxPosition; n += (n < 80 ? 1 : 1 + static_cast<int32_t>(rng() % 97))) {
      int32_t one_by_one = 0;
      for (int32_t k = 1; k <= n; ++k) one_by_one += Nib_Get(data.data(), k) >> 3;
      ASSERT_EQ(Nib_Count_Marks(data.data(), n), one_by_one) << "n " << n << " fill " << fill;
    }
  }
}

TEST(NibbleNumber, WritesTheGroupsHighFirstAndReadsThemBack) {
  struct Case {
    uint32_t value;
    std::vector<int> nibbles;
  } cases[] = {{0, {8}}, {5, {13}}, {12, {9, 4}}, {7, {15}}, {8, {9, 0}},
               {4000000, {8 + 1, 7, 2, 0, 4, 4, 0, 0}}, {0xFFFFFFFF, {11, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}}};
  for (const auto& c : cases) {
    uint8_t data[8] = {};
    int32_t n = 0;
    Nib_Write_Number(data, n, c.value);
    ASSERT_EQ(n, static_cast<int32_t>(c.nibbles.size())) << c.value;
    EXPECT_EQ(Nib_Length(c.value), n);
    for (int k = 0; k < n; ++k) EXPECT_EQ(Nib_Get(data, k + 1), c.nibbles[static_cast<size_t>(k)]) << c.value;
    int32_t p = n;
    EXPECT_EQ(Db_Read_Nibble_Number(data, p), c.value);
    EXPECT_EQ(p, 0);
  }
}

TEST(NibbleNumber, RandomTriplesRoundTripAndMovesMayOverlap) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    uint8_t data[40];
    std::memset(data, 0xA5, sizeof data);  // halves not written must stay
    int32_t n = 1;
    const uint32_t v[3] = {static_cast<uint32_t>(rng() >> (rng() % 32)), static_cast<uint32_t>(rng() & 0xFFFF),
                           static_cast<uint32_t>(rng() % 3 ? rng() & 0xFF : 0)};
    for (uint32_t x : v) Nib_Write_Number(data, n, x);
    int32_t p = n;
    for (int i = 2; i >= 0; --i) EXPECT_EQ(Db_Read_Nibble_Number(data, p), v[i]);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(Nib_Get(data, 1), 5);
  }
  uint8_t d[4] = {0x21, 0x43, 0x65, 0x87};  // nibbles 1..8 = 1..8
  Nib_Move(d, 3, 1, 6);
  EXPECT_EQ(d[0], 0x43);
  EXPECT_EQ(d[1], 0x65);
  EXPECT_EQ(d[2], 0x87);
}

}  // namespace
}  // namespace kelm
