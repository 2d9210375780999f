// Reading a chain block's triples backwards a machine word at a time: the
// sixteen nibbles that end at a position give the three numbers of a
// reference with a few shifts and masks instead of a loop per nibble. Whole
// chains are read this way by the integrity check and by de-indexing, which
// together read every reference of the index on each update.
//
// Only triples of well-formed short numbers (each at most 10 nibbles, all
// three inside the window) are read here; every other case is left to the
// caller's nibble-by-nibble reader, which gives the same values there.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kelm {

// Positions from which a window may be taken: it reads the 8 bytes that end
// with the byte of position p.
constexpr int32_t kNibWindowFrom = 16;
// The high bit of each nibble of a window: the start marks of its numbers.
constexpr uint64_t kNibWindowMarks = 0x8888888888888888ull;

// Nibble i of the result is position p - i (i = 0..15; for an odd p the
// sixteenth is 0). Needs p >= kNibWindowFrom.
inline uint64_t Nib_Window(const uint8_t* data, int32_t p) {
  uint64_t w;
  std::memcpy(&w, data + ((p - 1) >> 1) - 7, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  // Position p to the top nibble (an odd p is the low half of its byte),
  // then the nibbles in reverse: position p at the bottom.
  w <<= (p & 1) << 2;
  w = __builtin_bswap64(w);
  return ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// The 3-bit digits of a window's sixteen nibbles side by side (48 bits),
// nibble 0 lowest.
inline uint64_t Nib_Window_Digits(uint64_t w) {
  w &= 0x7777777777777777ull;
  w = (w & 0x0707070707070707ull) | ((w >> 1) & 0x3838383838383838ull);
  w = (w & 0x003F003F003F003Full) | ((w >> 2) & 0x0FC00FC00FC00FC0ull);
  w = (w & 0x00000FFF00000FFFull) | ((w >> 4) & 0x00FFF00000FFF000ull);
  return (w & 0xFFFFFFull) | ((w >> 8) & 0xFFFFFF000000ull);
}

// One triple of a window: its three numbers in the order backward reads give
// them, and the position of the nibble before it.
struct NibTriple {
  uint32_t first, second, third;
  int32_t next;
};

// Up to max triples that end at position p (p >= kNibWindowFrom) and follow
// each other down the block, from one window; 0 when the first does not fit
// in it (a number longer than 10 nibbles, or fewer than three start marks),
// else the count of those that did.
inline int Nib_Window_Triples(const uint8_t* data, int32_t p, NibTriple* out, int max) {
  const uint64_t w = Nib_Window(data, p);
  uint64_t marks = w & kNibWindowMarks;
  const uint64_t d = Nib_Window_Digits(w);
  int n = 0, s = 0;  // s: nibbles of the window taken
  // (No popcount: without a target flag for it the compiler calls a helper.)
  while (n < max && marks != 0) {
    const uint64_t m2 = marks & (marks - 1);
    const uint64_t m3 = m2 & (m2 - 1);
    if (m2 == 0 || m3 == 0) break;
    const int e1 = (std::countr_zero(marks) >> 2) + 1;
    const int e2 = (std::countr_zero(m2) >> 2) + 1;
    const int e3 = (std::countr_zero(m3) >> 2) + 1;
    marks = m3 & (m3 - 1);
    if (e1 - s > 10 || e2 - e1 > 10 || e3 - e2 > 10) break;
    out[n].first = static_cast<uint32_t>((d >> (3 * s)) & ((uint64_t{1} << (3 * (e1 - s))) - 1));
    out[n].second = static_cast<uint32_t>((d >> (3 * e1)) & ((uint64_t{1} << (3 * (e2 - e1))) - 1));
    out[n].third = static_cast<uint32_t>((d >> (3 * e2)) & ((uint64_t{1} << (3 * (e3 - e2))) - 1));
    out[n].next = p - e3;
    s = e3;
    ++n;
  }
  return n;
}

}  // namespace kelm
