#include "engine/index/chains/nibble_unpack.h"

#include "engine/core/cpu_features.h"
#include "engine/index/chains/nibble_window.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KELM_NIB_UNPACK_AVX2 1
#endif

namespace kelm {

namespace {

// By the start marks of a window's first eight nibbles (bit i: nibble i):
// the numbers of at most four nibbles that end among them, in order, up to
// the first longer one. Number j takes nibbles [ends[j - 1], ends[j]) (from
// 0); `shuffle` gathers its digits into bytes 4j..4j+3 (the first read
// lowest), the rest cleared.
struct UnpackTables {
  alignas(32) uint8_t shuffle[256][32] = {};
  uint8_t ends[256][8] = {};
  uint8_t count[256] = {};
  uint8_t consumed[256] = {};
  constexpr UnpackTables() {
    for (int key = 0; key < 256; ++key) {
      int c = 0, start = 0;
      for (int i = 0; i < 8; ++i) {
        if (!(key >> i & 1)) continue;
        if (i + 1 - start > 4) break;
        for (int b = 0; b < 4; ++b)
          shuffle[key][4 * c + b] = static_cast<uint8_t>(start + b <= i ? start + b : 0x80);
        start = i + 1;
        ends[key][c++] = static_cast<uint8_t>(start);
      }
      for (int j = c; j < 8; ++j) {
        for (int b = 0; b < 4; ++b) shuffle[key][4 * j + b] = 0x80;
        ends[key][j] = static_cast<uint8_t>(start);
      }
      count[key] = static_cast<uint8_t>(c);
      consumed[key] = static_cast<uint8_t>(start);
    }
  }
};
constexpr UnpackTables kUnpackTables;

// The start marks of nibbles 0..7 of a window, nibble i at bit i.
inline unsigned FirstMarks(uint64_t w) {
  uint64_t x = (w >> 3) & 0x11111111u;
  x = (x | (x >> 3)) & 0x03030303u;
  x = (x | (x >> 6)) & 0x000F000Fu;
  return static_cast<unsigned>((x | (x >> 12)) & 0xFF);
}

#if KELM_NIB_UNPACK_AVX2
__attribute__((target("avx2"))) int32_t UnpackAvx2(const uint8_t* data, int32_t& p, uint32_t* values,
                                                   int32_t* ends, int32_t want) {
  const __m128i low4 = _mm_set1_epi8(0x0F), low3 = _mm_set1_epi8(7);
  const __m256i by8 = _mm256_set1_epi16(0x0801);       // byte pairs: d0 + 8 d1
  const __m256i by64 = _mm256_set1_epi32(0x00400001);  // word pairs: w0 + 64 w1
  const UnpackTables& t = kUnpackTables;
  int32_t n = 0, q = p;
  while (n < want && q >= kNibWindowFrom) {
    const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(Nib_Window(data, q)));
    // Nibble i of the window into byte i.
    const __m128i nibs = _mm_unpacklo_epi8(_mm_and_si128(v, low4), _mm_and_si128(_mm_srli_epi16(v, 4), low4));
    const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(nibs, 4)));
    const __m256i digits = _mm256_broadcastsi128_si256(_mm_and_si128(nibs, low3));
    // Two halves: the window's first eight nibbles, then the eight after
    // what the first took.
    int32_t from = 0;
    for (int half = 0; half < 2; ++half) {
      const unsigned key = (marks >> from) & 0xFF;
      const int c = t.count[key];
      if (c == 0) break;
      const __m256i pick = _mm256_add_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(t.shuffle[key])),
                                           _mm256_set1_epi8(static_cast<char>(from)));
      const __m256i value = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(digits, pick), by8), by64);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + n), value);
      const __m256i taken = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.ends[key])));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(ends + n), _mm256_sub_epi32(_mm256_set1_epi32(q - from), taken));
      n += c;
      from += t.consumed[key];
    }
    if (from == 0) break;
    q -= from;
  }
  p = q;
  return n;
}
#endif

}  // namespace

int32_t Nib_Unpack_Short_Scalar(const uint8_t* data, int32_t& p, uint32_t* values, int32_t* ends, int32_t want) {
  const UnpackTables& t = kUnpackTables;
  int32_t n = 0, q = p;
  while (n < want && q >= kNibWindowFrom) {
    const uint64_t w = Nib_Window(data, q);
    const uint64_t digits = Nib_Window_Digits(w);
    int32_t from = 0;
    for (int half = 0; half < 2; ++half) {
      const unsigned key = FirstMarks(w >> (4 * from));
      const int c = t.count[key];
      if (c == 0) break;
      int start = from;
      for (int j = 0; j < 8; ++j) {
        const int end = from + t.ends[key][j];
        values[n + j] = static_cast<uint32_t>((digits >> (3 * start)) & ((uint64_t{1} << (3 * (end - start))) - 1));
        ends[n + j] = q - end;
        start = end;
      }
      n += c;
      from += t.consumed[key];
    }
    if (from == 0) break;
    q -= from;
  }
  p = q;
  return n;
}

int32_t Nib_Unpack_Short(const uint8_t* data, int32_t& p, uint32_t* values, int32_t* ends, int32_t want) {
#if KELM_NIB_UNPACK_AVX2
  if (Cpu_Has_Avx2()) return UnpackAvx2(data, p, values, ends, want);
#endif
  return Nib_Unpack_Short_Scalar(data, p, values, ends, want);
}

}  // namespace kelm
