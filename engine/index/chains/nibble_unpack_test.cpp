/*
 * Checks the batch unpacker of short nibble numbers against the reader that takes one nibble at a
 * time. The tests fill a block with written numbers, random bytes or hand-laid nibbles and pass it
 * to one shared check. That check runs the scalar and the dispatching form on the same input,
 * compares their results, then walks the same positions with Db_Read_Nibble_Number. Where AVX2 is
 * not available both forms run the scalar code, so the walk is then the only independent
 * comparison. Seeds are fixed, so a failing round repeats.
 */
#include "engine/index/chains/nibble_unpack.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/index/chains/nibble_number.h"
#include "engine/index/chains/nibble_window.h"

namespace kelm {
namespace {

struct UnpackResult {
  int32_t n = 0, p = 0;
  std::vector<uint32_t> values;
  std::vector<int32_t> ends;
};

template <class Unpack>
UnpackResult UnpackAt(Unpack unpack, const std::vector<uint8_t>& data, int32_t p, int32_t want) {
  UnpackResult u;
  // A step stores eight entries per half however few are numbers, so the buffers need the extra
  // kNibUnpackStep entries even when few numbers are asked for.
  u.values.assign(static_cast<size_t>(want + kNibUnpackStep), 0xDEADu);
  u.ends.assign(static_cast<size_t>(want + kNibUnpackStep), -7);
  u.p = p;
  u.n = unpack(data.data(), u.p, u.values.data(), u.ends.data(), want);
  // Entries past the returned count are leftovers of those wide stores or the fill; cutting them
  // off leaves only real numbers to compare.
  u.values.resize(static_cast<size_t>(u.n));
  u.ends.resize(static_cast<size_t>(u.n));
  return u;
}

// Nibbles the number ending at p takes, 0 when it has no start mark above 0.
int32_t NumberLength(const std::vector<uint8_t>& data, int32_t p) {
  for (int32_t k = p; k >= 1; --k)
    if (Nib_Get(data.data(), k) & 8) return p - k + 1;
  return 0;
}

// The vector form gives what the scalar one gives, and both what the
// nibble-by-nibble reader gives, stopping where the contract says.
void ExpectUnpacksAsTheNibbleReader(const std::vector<uint8_t>& data, int32_t p, int32_t want, int* read) {
  const UnpackResult s = UnpackAt(Nib_Unpack_Short_Scalar, data, p, want);
  const UnpackResult v = UnpackAt(Nib_Unpack_Short, data, p, want);
  ASSERT_EQ(v.n, s.n) << "at " << p << " want " << want;
  ASSERT_EQ(v.p, s.p) << "at " << p << " want " << want;
  ASSERT_EQ(v.values, s.values) << "at " << p << " want " << want;
  ASSERT_EQ(v.ends, s.ends) << "at " << p << " want " << want;
  // r moves only by the nibble reader, so comparing it with ends[k] after each read also proves
  // where each number stops, not just its value.
  int32_t r = p;
  for (int32_t k = 0; k < s.n; ++k) {
    ASSERT_LE(NumberLength(data, r), 4) << "at " << p << " number " << k;
    ASSERT_EQ(s.values[static_cast<size_t>(k)], Db_Read_Nibble_Number(data.data(), r)) << "at " << p << " number " << k;
    ASSERT_EQ(s.ends[static_cast<size_t>(k)], r) << "at " << p << " number " << k;
  }
  ASSERT_EQ(s.p, r);
  // A step begins only while fewer than want are read and adds at most 16, so the count can pass
  // want by up to 15.
  ASSERT_LT(s.n, want + kNibUnpackStep);
  // It stops only with enough read, near the block's start or before a long number.
  if (s.n < want && r >= kNibWindowFrom) {
    // Stopping early this far up the block is right only if the next number has over four nibbles
    // or no start mark is left below r.
    const int32_t next = NumberLength(data, r);
    ASSERT_TRUE(next == 0 || next > 4) << "at " << p << " stopped at " << r;
  }
  *read += s.n;
}

TEST(NibbleUnpack, WrittenNumbersOfEveryLengthComeOutAsTheNibbleReaderReadsThem) {
  struct Case {
    const char* what;
    // Each size is an upper bound, as the value is a random word under a mask: a 13-bit draw is
    // below 4096, and so fits four nibbles, half the time.
    std::vector<int> bits;  // value sizes drawn from, in bits
  } cases[] = {
      {"one nibble", {1, 2, 3}},
      {"chain-like", {1, 1, 3, 3, 6, 9, 12}},
      {"about four nibbles", {9, 11, 12, 13, 15}},
      {"long numbers among short", {3, 3, 3, 15, 18, 24, 32}},
      {"long only", {13, 20, 32}},
  };
  std::mt19937 rng(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> data(kNibMaxPosition / 2 + 8, 0);
      int32_t n = 0;
      // A number takes at most 11 nibbles, so the last one written from below this bound still
      // ends inside the block.
      while (n < kNibMaxPosition - 40) {
        const int b = c.bits[rng() % c.bits.size()];
        // Shifting 1u by 32 would be undefined, so the full width has its own mask.
        Nib_Write_Number(data.data(), n, static_cast<uint32_t>(rng()) & (b == 32 ? 0xFFFFFFFFu : ((1u << b) - 1)));
      }
      int read = 0;
      // The 65 starting positions below cover both parities and also fall inside numbers, where
      // the leading digits read as a shorter number.
      for (int32_t want : {1, 3, 8, 9, 48})
        for (int32_t p = n; p >= n - 64; --p) ExpectUnpacksAsTheNibbleReader(data, p, want, &read);
      // Down the whole block as a chain walk goes, from each stop on.
      for (int32_t p = n; p >= kNibWindowFrom;) {
        const UnpackResult u = UnpackAt(Nib_Unpack_Short, data, p, 48);
        ExpectUnpacksAsTheNibbleReader(data, p, 48, &read);
        // Nothing unpacked means a long number lies at p, so it is stepped over whole. With no
        // mark left the length is 0 and p would stay put forever, hence the break below.
        p = u.n > 0 ? u.p : p - NumberLength(data, p);
        if (u.n == 0 && NumberLength(data, p) == 0) break;
      }
      if (std::string(c.what) != "long only") {
        EXPECT_GT(read, 0);
      }
    }
  }
}

TEST(NibbleUnpack, ArbitraryBytesComeOutAsTheNibbleReaderReadsThem) {
  std::mt19937 rng(13);
  for (int round = 0; round < 100; ++round) {
    std::vector<uint8_t> data(kNibMaxPosition / 2 + 8);
    // Few start marks make long numbers, many make short ones.
    const unsigned marks = rng() % 4;
    for (auto& b : data) {
      b = static_cast<uint8_t>(rng());
      // Masking with 0x77 clears the start marks of both halves and keeps their digits: in every
      // byte for 0, in about seven of eight for 1, in none for 2 and 3.
      if (marks == 0 || (marks == 1 && rng() % 8)) b &= 0x77;
    }
    int read = 0;
    for (int32_t p = kNibMaxPosition; p >= kNibWindowFrom; p -= 1 + static_cast<int32_t>(rng() % 5))
      ExpectUnpacksAsTheNibbleReader(data, p, 1 + static_cast<int32_t>(rng() % 40), &read);
    if (marks >= 2) {
      EXPECT_GT(read, 0);
    }
  }
}

TEST(NibbleUnpack, EdgesOfTheWindowAndTheBlock) {
  // Nibbles written forwards from position 1; read from the last.
  struct Case {
    const char* what;
    std::vector<int> nibbles;
    int32_t want;
    // This can exceed want, since a step is not cut short: 40 one-nibble numbers with want 20 give
    // 16, then 16 more, so 32. From the odd top 17 a window holds positions 17 to 3, which is one
    // four-nibble number and eleven single ones, so 12.
    int32_t n;  // numbers read
  } cases[] = {
      {"every number one nibble, more than a step", std::vector<int>(40, 9), 20, 32},
      {"four nibbles, then five",
       {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 8, 1, 1, 1, 1, 8, 2, 2, 2}, 10, 1},
      {"a number longer than the window", {9, 9, 9, 9, 9, 9, 8, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 10, 0},
      {"five nibbles at the top", {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 8, 1, 1, 1, 1}, 10, 0},
      {"four nibbles at the top, an odd window (fifteen nibbles)", {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 8, 7, 7, 7}, 10, 12},
      {"no mark at all", std::vector<int>(30, 7), 10, 0},
      {"too near the start", std::vector<int>(15, 9), 10, 0},
      {"just far enough", std::vector<int>(16, 9), 3, 16},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data((c.nibbles.size() + 1) / 2 + 8, 0);
    // The list counts from 0 and nibble positions from 1.
    for (size_t k = 0; k < c.nibbles.size(); ++k) Nib_Put(data.data(), static_cast<int32_t>(k + 1), static_cast<uint8_t>(c.nibbles[k]));
    const int32_t top = static_cast<int32_t>(c.nibbles.size());
    const UnpackResult v = UnpackAt(Nib_Unpack_Short, data, top, c.want);
    EXPECT_EQ(v.n, c.n) << c.what;
    int read = 0;
    ExpectUnpacksAsTheNibbleReader(data, top, c.want, &read);
  }
}

}  // namespace
}  // namespace kelm
