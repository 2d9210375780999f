#include "engine/index/nibble_number.h"

#include <cstring>

#include "engine/core/error.h"

namespace kelm {

void Nib_Position_Error() { Err_Internal("HwDb-16"); }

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
