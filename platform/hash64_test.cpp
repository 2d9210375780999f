/*
 * Pins the hash to stored values, then compares hashing in random pieces with hashing in one go,
 * and counts distinct values over closely related texts. The generators have constant seeds, so a
 * failure repeats on the next run.
 */
#include "platform/hash64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>

namespace kelm::plat {
namespace {

std::string Hex(uint64_t v) {
  char b[20];
  std::snprintf(b, sizeof b, "%016llX", static_cast<unsigned long long>(v));
  return b;
}

// The values are stored (mailbox keys name messages by them): they never change.
TEST(Hash64, ValuesAreFixed) {
  // Zero bytes are built by count because a "\0" literal would convert to an empty string. One and
  // two of them leave the same last word, 0, so only the length mixed in tells them apart.
  const struct {
    std::string bytes, hex;
  } cases[] = {
      {"", "E9E0033E3BADAF36"},
      {"a", "8963126F084EC29D"},
      {std::string(1, '\0'), "9194BEA397620C5A"},
      {std::string(2, '\0'), "C453976629800237"},
      {"From ann@example.org Thu Jan  5 10:20:30 2006\n", "F275E12123633552"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(HashBytes64(c.bytes)), c.hex) << c.bytes.size();
}

TEST(Hash64, PiecesOfAnySizeGiveTheValueOfTheWhole) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(rng() % 300, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    Hash64 h;
    for (size_t at = 0; at < bytes.size();) {
      // A piece may be empty (rng() % 20 can give 0): that must leave the value unchanged, and the
      // loop simply tries again.
      const size_t n = std::min<size_t>(bytes.size() - at, rng() % 20);
      if (n == 1 && rng() % 2)
        h.Add(bytes[at]);
      else
        h.Add(std::string_view(bytes).substr(at, n));
      at += n;
    }
    EXPECT_EQ(h.Value(), HashBytes64(bytes)) << round;
  }
}

// Near texts (one bit flipped, a byte more or less, zero bytes added) differ.
TEST(Hash64, NearTextsDiffer) {
  std::mt19937 rng(11);
  std::set<uint64_t> seen;
  size_t made = 0;
  std::string base(100, 'x');
  for (char& c : base) c = static_cast<char>('a' + rng() % 26);
  for (size_t i = 0; i < base.size(); ++i)
    for (int bit = 0; bit < 8; ++bit) {
      std::string s = base;
      s[i] = static_cast<char>(s[i] ^ (1 << bit));
      seen.insert(HashBytes64(s));
      ++made;
    }
  for (size_t n = 0; n <= 40; ++n) {
    seen.insert(HashBytes64(base.substr(0, n)));
    seen.insert(HashBytes64(std::string(n, '\0')));
    made += 2;
  }
  seen.insert(HashBytes64(base));
  ++made;
  // 100 bytes times 8 bits, 2 times 41 lengths and the base itself make 883 texts, so 882 values
  // are expected.
  EXPECT_EQ(seen.size(), made - 1);  // the empty text is made twice
}

}  // namespace
}  // namespace kelm::plat
