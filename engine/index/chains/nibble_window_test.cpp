/*
 * Checks that triples taken from a 16-nibble window equal three successive reads by the nibble
 * reader, in value and in end position. One helper compares the two at every position of a block,
 * for written numbers and for random bytes. The written case also walks the chain from its end and
 * compares with the values put in, so an error shared by both readers would show.
 */
#include "engine/index/chains/nibble_window.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/index/chains/nibble_number.h"

namespace kelm {
namespace {

// Whatever the bytes, the triples a window reads are the triples that
// nibble-by-nibble reads give, and each ends where they end.
void ExpectSameAsNibbleReads(const std::vector<uint8_t>& data, int32_t top, int* fast) {
  // Positions inside a number count too: 12 is stored as nibbles 9 and 4, and a read starting at
  // the 9 gives 1.
  for (int32_t p = top; p >= kNibWindowFrom; --p) {
    NibTriple t[4];
    // Getting no triple is allowed and compares nothing, so the callers check the running total to
    // be sure the window path was used.
    const int got = Nib_Window_Triples(data.data(), p, t, 4);
    *fast += got;
    int32_t r = p;
    for (int i = 0; i < got; ++i) {
      const uint32_t x = Db_Read_Nibble_Number(data.data(), r);
      const uint32_t y = Db_Read_Nibble_Number(data.data(), r);
      const uint32_t z = Db_Read_Nibble_Number(data.data(), r);
      ASSERT_EQ(t[i].first, x) << "at " << p << " triple " << i;
      ASSERT_EQ(t[i].second, y) << "at " << p << " triple " << i;
      ASSERT_EQ(t[i].third, z) << "at " << p << " triple " << i;
      ASSERT_EQ(t[i].next, r) << "at " << p << " triple " << i;
    }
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
    // Triples are grouped from the newest end, so up to two of the oldest numbers may remain when
    // the count is not a multiple of three.
    while (p >= kNibWindowFrom && i >= 3) {
      NibTriple t[4];
      int got = Nib_Window_Triples(data.data(), p, t, 4);
      // A 32-bit value can take 11 nibbles, and three long numbers can overrun the window; the
      // nibble reader then supplies the triple, and p still moves on.
      if (got == 0) {
        int32_t q = p;
        t[0].first = Db_Read_Nibble_Number(data.data(), q);
        t[0].second = Db_Read_Nibble_Number(data.data(), q);
        t[0].third = Db_Read_Nibble_Number(data.data(), q);
        t[0].next = q;
        got = 1;
      }
      for (int k = 0; k < got && i >= 3; ++k) {
        ASSERT_EQ(t[k].first, written[i - 1]);
        ASSERT_EQ(t[k].second, written[i - 2]);
        ASSERT_EQ(t[k].third, written[i - 3]);
        i -= 3;
        p = t[k].next;
      }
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
      // Clears both start marks of the byte.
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
