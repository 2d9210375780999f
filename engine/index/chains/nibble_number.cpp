#include "engine/index/chains/nibble_number.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/error.h"

namespace kelm {

void Nib_Position_Error() { Err_Internal("HwDb-16"); }

int32_t Nib_Count_Marks(const uint8_t* data, int32_t n) {
  if (n <= 0) return 0;
  const int32_t whole = n / 2;  // bytes with both halves inside
  int32_t count = 0, i = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step: each half's mark as -1 taken from a byte counter,
  // the counters summed before they could pass 255.
  const __m128i low_mark = _mm_set1_epi8(0x08), zero = _mm_setzero_si128();
  while (i + 16 <= whole) {
    __m128i acc = zero;
    for (int steps = 0; steps < 127 && i + 16 <= whole; ++steps, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      acc = _mm_sub_epi8(acc, _mm_cmplt_epi8(v, zero));
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_and_si128(v, low_mark), low_mark));
    }
    const __m128i sums = _mm_sad_epu8(acc, zero);
    count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
  }
#endif
  for (; i < whole; ++i) count += ((data[i] >> 3) & 1) + (data[i] >> 7);
  if (n & 1) count += (data[whole] >> 3) & 1;
  return count;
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
