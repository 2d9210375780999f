#include "engine/index/chains/chain_reader.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/core/cpu_features.h"
#include "engine/index/chains/nibble_number.h"
#include "engine/index/chains/nibble_unpack.h"
#include "engine/index/chains/nibble_window.h"

namespace kelm {

void ChainReader::Open(int32_t head) {
  corrupt_ = false;
  done_ = true;
  current_ = -1;
  p_ = 0;
  link_ = 0;
  blocks_read_ = 0;
  if (head <= 0) return;  // no chain (0) or a common word (-1)
  limit_ = blocks_.Block_Limit();
  done_ = false;
  Load(head);
}

bool ChainReader::Fail(const char* why) {
  if (!quiet_) Chain_Report_Corrupt(block_, why);
  corrupt_ = true;
  done_ = true;
  p_ = 0;
  return false;
}

bool ChainReader::Load(int32_t block) {
  block_ = block;
  if (++blocks_read_ > limit_) return Fail("chain longer than the store (link cycle)");
  int16_t length = 0;
  const uint8_t* bytes = blocks_.Read(block, length);
  if (!bytes) {
    corrupt_ = true;
    done_ = true;
    p_ = 0;
    return false;
  }
  ChainBlockHeader pb;
  if (!Chain_Parse_Block(block, bytes, length, data_, pb)) {
    corrupt_ = true;
    done_ = true;
    p_ = 0;
    return false;
  }
  p_ = pb.n;
  link_ = pb.link;
  return true;
}

bool ChainReader::Next_Slow(TReference& ref) {
  while (!done_) {
    if (p_ == 0) {
      blocks_.Done(block_);
      if (link_ == 0) {
        done_ = true;
        return false;
      }
      if (!Load(link_)) return false;
      continue;
    }
    uint32_t x, para, word;
    if (!Chain_Read_Checked(data_, p_, x)) return Fail("bad number");
    if (!Chain_Read_Checked(data_, p_, para) || !Chain_Read_Checked(data_, p_, word)) return Fail("split reference");
    if (para > 0xFFFF || word > 0xFFFF) return Fail("paragraph or word out of range");
    if (current_ < 0) {
      if (x < 1 || x > 0x7FFFFFFF) return Fail("document out of range");
      current_ = static_cast<int32_t>(x);
    } else {
      if (x >= static_cast<uint32_t>(current_)) return Fail("document below 1");
      current_ -= static_cast<int32_t>(x);
    }
    ref.document = current_;
    ref.paragraph = static_cast<uint16_t>(para);
    ref.word = static_cast<uint16_t>(word);
    return true;
  }
  return false;
}

namespace {

// By the bit of a nibble's mark (4e + 3): the digits of nibbles 0..e, and
// where the digits of the nibbles after e begin.
struct MarkTables {
  uint64_t through[64] = {};
  uint8_t after[64] = {};
  constexpr MarkTables() {
    for (int e = 0; e < 16; ++e) {
      through[4 * e + 3] = (uint64_t{1} << (3 * (e + 1))) - 1;
      after[4 * e + 3] = static_cast<uint8_t>(3 * (e + 1));
    }
  }
};
constexpr MarkTables kMarkTables;

// Triples a run takes from the short numbers' unpack at a time.
constexpr int32_t kShortTriples = 16;

inline void Store(TReference* out, int32_t document, uint64_t paragraph, uint64_t word) {
#if !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
  const uint64_t v = uint64_t{static_cast<uint32_t>(document)} | (paragraph << 32) | (word << 48);
  std::memcpy(out, &v, sizeof v);
#else
  *out = TReference{document, static_cast<uint16_t>(paragraph), static_cast<uint16_t>(word)};
#endif
}

#if defined(__x86_64__)
// Triples of unpacked short numbers (document step, paragraph, word) eight at
// a time: the steps summed across the lanes, so that each document is cur
// less the steps up to it. Stops before eight whose steps reach cur (a
// document below 1: the one at a time reports it); returns how many it took.
__attribute__((target("avx2"))) int32_t ShortTriplesAvx2(const uint32_t* values, int32_t triples, int32_t& cur,
                                                         TReference* out) {
  // Lanes of the three loads each number of eight triples is in, and where
  // the blend of the three leaves it.
  const __m256i steps_at = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5);
  const __m256i paras_at = _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6);
  const __m256i words_at = _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7);
  int32_t t = 0;
  for (; t + 8 <= triples; t += 8) {
    const uint32_t* v = values + 3 * t;
    const __m256i l0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
    const __m256i l1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8));
    const __m256i l2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 16));
    const __m256i x = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(l0, l1, 0x92), l2, 0x24), steps_at);
    const __m256i para =
        _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(l0, l1, 0x24), l2, 0x49), paras_at);
    const __m256i word =
        _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(l0, l1, 0x49), l2, 0x92), words_at);
    // Each lane's steps so far, itself included (at most 8 x 4095).
    __m256i sum = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
    sum = _mm256_add_epi32(sum, _mm256_shuffle_epi32(_mm256_permute2x128_si256(sum, sum, 0x08), 0xFF));
    const __m256i now = _mm256_set1_epi32(cur);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(now, sum))) != 0xFF) break;
    const __m256i doc = _mm256_sub_epi32(now, sum);
    const __m256i at = _mm256_or_si256(para, _mm256_slli_epi32(word, 16));
    const __m256i lo = _mm256_unpacklo_epi32(doc, at), hi = _mm256_unpackhi_epi32(doc, at);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + t), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + t + 4), _mm256_permute2x128_si256(lo, hi, 0x31));
    cur = _mm256_extract_epi32(doc, 7);
  }
  return t;
}
#endif

}  // namespace

// Triples of numbers of at most four nibbles come from the unpack, several
// numbers a step; other whole triples inside a 64-bit window of the block
// come out of its marks and digits at once; whatever the window cannot settle (the block's first
// nibbles, numbers of more than ten nibbles, values out of range, the chain's
// newest reference) goes through Next(), which reports what is wrong.
int32_t ChainReader::Next_Run(TReference* out, int32_t max) {
  const MarkTables& t = kMarkTables;
  int32_t got = 0;
  while (got < max) {
    if (current_ >= 0) {
      int32_t p = p_, cur = current_;
      while (got < max && p >= kNibWindowFrom) {
        // Triples of short numbers, several numbers a step; the window
        // below takes what has longer ones.
        uint32_t values[3 * kShortTriples + kNibUnpackStep];
        int32_t ends[3 * kShortTriples + kNibUnpackStep];
        int32_t q = p;
        const int32_t n = Nib_Unpack_Short(data_, q, values, ends, 3 * std::min(max - got, kShortTriples));
        const int32_t triples = std::min(n / 3, max - got);
        int32_t taken = 0;
#if defined(__x86_64__)
        if (triples >= 8 && Cpu_Has_Avx2()) taken = ShortTriplesAvx2(values, triples, cur, out + got);
#endif
        for (; taken < triples; ++taken) {
          // Numbers of four nibbles at most: paragraph and word are in range.
          const uint32_t* v = values + 3 * taken;
          if (v[0] >= static_cast<uint32_t>(cur)) break;
          cur -= static_cast<int32_t>(v[0]);
          Store(out + got + taken, cur, v[1], v[2]);
        }
        if (taken > 0) {
          got += taken;
          p = ends[3 * taken - 1];
          continue;
        }
        const uint64_t r = Nib_Window(data_, p);
        const uint64_t digits = Nib_Window_Digits(r);
        uint64_t m = r & kNibWindowMarks;
        int from = 0;  // the digit bit where the next number begins
        while (got < max) {
          if (m == 0) break;
          const int b1 = __builtin_ctzll(m);
          const uint64_t m1 = m & (m - 1);
          if (m1 == 0) break;
          const int b2 = __builtin_ctzll(m1);
          const uint64_t m2 = m1 & (m1 - 1);
          if (m2 == 0) break;
          const int b3 = __builtin_ctzll(m2);
          // Numbers of more than ten nibbles are Next()'s (a triple of ten
          // nibbles in all has none).
          if (t.after[b3] - from > 30 &&
              (t.after[b1] - from > 30 || t.after[b2] - t.after[b1] > 30 || t.after[b3] - t.after[b2] > 30))
            break;
          const uint64_t x = (digits & t.through[b1]) >> from;
          const uint64_t para = (digits & t.through[b2]) >> t.after[b1];
          const uint64_t word = (digits & t.through[b3]) >> t.after[b2];
          if (x >= static_cast<uint64_t>(cur) || (para | word) > 0xFFFF) break;
          cur -= static_cast<int32_t>(x);
          Store(out + got, cur, para, word);
          ++got;
          from = t.after[b3];
          m = m2 & (m2 - 1);
        }
        if (from == 0) break;
        p -= from / 3;
      }
      p_ = p;
      current_ = cur;
      if (got >= max) break;
    }
    const int32_t blocks = blocks_read_;
    if (!Next(out[got])) break;
    ++got;
    if (blocks_read_ != blocks) break;
  }
  return got;
}

bool ChainReader::Decode_Block_Quietly(const uint8_t* bytes, int16_t length, bool newest, TReference* out,
                                       int32_t& count, int32_t exactly) {
  count = 0;
  quiet_ = true;
  corrupt_ = false;
  done_ = true;
  link_ = 0;
  block_ = 0;
  blocks_read_ = limit_ = 1;
  ChainBlockHeader pb;
  const char* why = nullptr;
  if (!Chain_Parse_Header(bytes, length, pb, &why)) return false;
  std::memset(data_, 0, sizeof data_);
  std::memcpy(data_, bytes + (pb.has_link ? 6 : 2), static_cast<size_t>((pb.n + 1) / 2));
  p_ = pb.n;
  link_ = 0;  // the walk ends with this block
  current_ = newest ? -1 : kChainRelativeBase;
  done_ = false;
  // Every number takes a nibble at least.
  const int32_t room = exactly >= 0 ? std::min(exactly, pb.n / 3) : pb.n / 3;
  while (!done_ && count < room) count += Next_Run(out + count, room - count);
  if (!done_) {
    TReference extra;
    if (Next(extra)) return false;  // more than the room holds
  }
  return !corrupt_ && (exactly < 0 || count == exactly);
}

bool Chain_Decode(int32_t head, TRlist& out, ChainBlocks& blocks) {
  ChainReader reader(blocks);
  reader.Open(head);
  TReference r;
  while (reader.Next(r)) Rlist_Append_Entry(out, r);
  return !reader.Corrupt();
}

}  // namespace kelm
