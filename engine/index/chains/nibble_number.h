// Nibble numbers: the packed form of every number in an occurrence chain and
// in a reference entry of the batch. A 32-bit value is cut into eleven 3-bit
// groups, most significant first; leading zero groups are dropped, the last
// group is always written, and the first nibble written carries 8 (the start
// mark). Nibble position k (from 1) is in data byte (k+1) div 2: odd positions
// are the low half of their byte, even positions the high half.
//
// Numbers are read backwards from their last nibble, so a chain decodes from
// its newest end.
#pragma once

#include <cstdint>

namespace kelm {

constexpr int32_t kNibMaxPosition = 4344;  // the most nibbles a chain block holds
constexpr int kNibMaxDigits = 11;          // nibbles of the largest 32-bit value

inline uint8_t Nib_Get(const uint8_t* data, int32_t k) {
  const uint8_t b = data[(k - 1) >> 1];
  return (k & 1) ? (b & 0x0F) : (b >> 4);
}
// Replaces only the half of the byte that holds position k.
inline void Nib_Put(uint8_t* data, int32_t k, uint8_t nibble) {
  uint8_t& b = data[(k - 1) >> 1];
  b = (k & 1) ? static_cast<uint8_t>((b & 0xF0) | (nibble & 0x0F))
              : static_cast<uint8_t>((b & 0x0F) | (nibble << 4));
}

// Nibbles the value takes (1..11).
inline int Nib_Length(uint32_t value) {
  return (32 - __builtin_clz(value | 1) + 2) / 3;  // ceil(significant bits / 3), at least 1
}

// Writes the value at positions n+1, n+2, ... and leaves n on the last nibble
// written. Inline: the pool and the merge write three numbers per reference.
// Whole bytes where both halves are written; a half at either end keeps the
// other half of its byte.
inline void Nib_Write_Number(uint8_t* data, int32_t& n, uint32_t value) {
  int i = Nib_Length(value) - 1;  // group to write next, most significant first
  auto group = [value](int g) { return static_cast<uint8_t>((value >> (3 * g)) & 7); };
  int32_t k = n + 1;              // position to write next
  uint8_t first = static_cast<uint8_t>(group(i) | 8);
  if ((k & 1) == 0) {  // the high half of a byte begun before
    Nib_Put(data, k++, first);
    if (--i < 0) {
      n = k - 1;
      return;
    }
    first = group(i);
  }
  // k is odd: the low half of a fresh byte.
  uint8_t* out = data + ((k - 1) >> 1);
  for (;;) {
    if (i == 0) {
      *out = static_cast<uint8_t>((*out & 0xF0) | first);
      n = k;
      return;
    }
    *out++ = static_cast<uint8_t>(first | (group(i - 1) << 4));
    k += 2;
    i -= 2;
    if (i < 0) {
      n = k - 1;
      return;
    }
    first = group(i);
  }
}

[[noreturn]] void Nib_Position_Error();  // the internal error "HwDb-16"

// Reads the number that ends at position p and leaves p on the last nibble of
// the number before it. A position of 0 or less gives 0 without reading; a
// position above 4344 is the internal error "HwDb-16". Only the value bits
// that fit in 32 bits are kept (a run of more than 11 nibbles is not a number).
inline uint32_t Db_Read_Nibble_Number(const uint8_t* data, int32_t& p) {
  if (p <= 0) return 0;
  if (p > kNibMaxPosition) Nib_Position_Error();
  uint32_t value = 0;
  int shift = 0;
  while (p > 0) {
    const uint8_t nib = Nib_Get(data, p--);
    if (shift < 32) value |= static_cast<uint32_t>(nib & 7) << shift;
    shift += 3;
    if (nib > 7) break;
  }
  return value;
}

// The marked nibbles among positions 1..n: in a sound chain block, its numbers
// (three a reference).
int32_t Nib_Count_Marks(const uint8_t* data, int32_t n);

// Copies `count` nibbles from position `from` to the lower position `to`; the
// ranges may overlap (as a copy one by one in increasing order would).
void Nib_Move(uint8_t* data, int32_t from, int32_t to, int32_t count);

}  // namespace kelm
