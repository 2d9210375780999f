#include "engine/index/nibble_window.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/index/nibble_number.h"

namespace kelm {
namespace {

// Whatever the bytes, a triple the window reads is the triple that three
// nibble-by-nibble reads give, and it ends where they end.
void ExpectSameAsNibbleReads(const std::vector<uint8_t>& data, int32_t top, int* fast) {
  for (int32_t p = top; p >= kNibWindowFrom; --p) {
    int32_t q = p, r = p;
    uint32_t a = 0, b = 0, c = 0;
    if (!Nib_Window_Triple(data.data(), q, a, b, c)) continue;
    ++*fast;
    const uint32_t x = Db_Read_Nibble_Number(data.data(), r);
    const uint32_t y = Db_Read_Nibble_Number(data.data(), r);
    const uint32_t z = Db_Read_Nibble_Number(data.data(), r);
    ASSERT_EQ(a, x) << "at " << p;
    ASSERT_EQ(b, y) << "at " << p;
    ASSERT_EQ(c, z) << "at " << p;
    ASSERT_EQ(q, r) << "at " << p;
  }
}

TEST(NibbleWindow, ReadsWrittenTriplesAsTheNibbleReaderDoes) {
  std::mt19937 rng(7);
  // Values of every length, short ones most often (as in chains).
  const int bits[] = {1, 2, 3, 3, 3, 6, 6, 9, 12, 15, 18, 24, 30, 32};
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> data(kNibMaxPosition / 2 + 8, 0);
    int32_t n = 0;
    std::vector<uint32_t> written;
    while (n < kNibMaxPosition - 40) {
      const int b = bits[rng() % (sizeof bits / sizeof bits[0])];
      const uint32_t v = static_cast<uint32_t>(rng()) & (b == 32 ? 0xFFFFFFFFu : ((1u << b) - 1));
      Nib_Write_Number(data.data(), n, v);
      written.push_back(v);
    }
    int fast = 0;
    ExpectSameAsNibbleReads(data, n, &fast);
    EXPECT_GT(fast, 0);
    // From the end, triple by triple: the values written, last first.
    int32_t p = n;
    size_t i = written.size();
    while (p >= kNibWindowFrom && i >= 3) {
      uint32_t a, b, c;
      int32_t q = p;
      if (!Nib_Window_Triple(data.data(), q, a, b, c)) {
        a = Db_Read_Nibble_Number(data.data(), q);
        b = Db_Read_Nibble_Number(data.data(), q);
        c = Db_Read_Nibble_Number(data.data(), q);
      }
      ASSERT_EQ(a, written[i - 1]);
      ASSERT_EQ(b, written[i - 2]);
      ASSERT_EQ(c, written[i - 3]);
      i -= 3;
      p = q;
    }
  }
}

TEST(NibbleWindow, ArbitraryBytesReadAsTheNibbleReaderReadsThem) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> data(kNibMaxPosition / 2 + 8);
    // Few start marks make long numbers, many make short ones.
    const unsigned marks = rng() % 4;
    for (auto& b : data) {
      b = static_cast<uint8_t>(rng());
      if (marks == 0 || (marks == 1 && rng() % 8)) b &= 0x77;
    }
    int fast = 0;
    ExpectSameAsNibbleReads(data, kNibMaxPosition, &fast);
    if (marks >= 2) {
      EXPECT_GT(fast, 0);
    }
  }
}

}  // namespace
}  // namespace kelm
