#include "engine/index/nibble_number.h"

#include <cstring>

#include "engine/core/error.h"

namespace kelm {

// Whole bytes where both halves are written; a half at either end keeps the
// other half of its byte.
void Nib_Write_Number(uint8_t* data, int32_t& n, uint32_t value) {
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

uint32_t Db_Read_Nibble_Number(const uint8_t* data, int32_t& p) {
  if (p <= 0) return 0;
  if (p > kNibMaxPosition) Err_Internal("HwDb-16");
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

// Every removal from a chain block closes its gap with a move of the block's
// newer part, so moves go a byte at a time: whole bytes when both ends lie in
// the same half of their bytes, else each byte from the halves of two.
void Nib_Move(uint8_t* data, int32_t from, int32_t to, int32_t count) {
  if (count <= 0) return;
  int32_t i = 0;
  if ((to & 1) == 0) {  // an even position is the high half: complete its byte first
    Nib_Put(data, to, Nib_Get(data, from));
    i = 1;
  }
  const int32_t bytes = (count - i) / 2;
  uint8_t* out = data + ((to + i - 1) >> 1);
  if (((from - to) & 1) == 0) {
    std::memmove(out, data + ((from + i - 1) >> 1), static_cast<size_t>(bytes));
  } else {
    // from + i is even: its nibble is the high half of one byte, the next
    // nibble the low half of the following byte. Sources lie above the
    // byte written, so none is overwritten before it is read.
    const uint8_t* in = data + ((from + i) >> 1);
    for (int32_t k = 0; k < bytes; ++k) out[k] = static_cast<uint8_t>((in[k - 1] >> 4) | (in[k] << 4));
  }
  for (i += 2 * bytes; i < count; ++i) Nib_Put(data, to + i, Nib_Get(data, from + i));
}

}  // namespace kelm
