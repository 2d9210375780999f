// Method 6: implode, the sliding dictionary with Shannon-Fano trees of the ZIP
// application note. Flag bit 1 chooses the 8 KiB dictionary (else 4 KiB),
// flag bit 2 a third tree for literals (else literals are plain bytes).
//
// The trees' codes are the canonical codes of their bit lengths with every
// bit complemented; a code is decoded a bit at a time from the counts of
// each length (the trees hold at most 256 values of at most 16 bits).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/input/zip/zip_archive.h"
#include "engine/input/zip/zip_decoders.h"

namespace kelm {

namespace {
constexpr int kMaxLength = 16;

struct Tree {
  uint16_t count[kMaxLength + 1] = {};
  std::vector<uint16_t> symbol;  // by length, then by value
};

// Reads a tree of `n` values: a byte giving the bytes that follow less one,
// then per byte 4 bits of (codes of one length - 1) and 4 of (length - 1).
bool Read_Tree(ZipInput& in, int n, Tree& t) {
  const int bytes = in.Byte();
  if (bytes < 0) return false;
  std::vector<uint8_t> lengths;
  for (int i = 0; i <= bytes; ++i) {
    const int b = in.Byte();
    if (b < 0) return false;
    const int codes = (b >> 4) + 1;
    const int length = (b & 15) + 1;
    for (int k = 0; k < codes; ++k) lengths.push_back(static_cast<uint8_t>(length));
  }
  if (static_cast<int>(lengths.size()) != n) return false;
  for (uint8_t l : lengths) ++t.count[l];
  // Over-subscribed lengths cannot be a code.
  int left = 1;
  for (int l = 1; l <= kMaxLength; ++l) {
    left = (left << 1) - t.count[l];
    if (left < 0) return false;
  }
  for (int l = 1; l <= kMaxLength; ++l)
    for (int v = 0; v < n; ++v)
      if (lengths[v] == l) t.symbol.push_back(static_cast<uint16_t>(v));
  return true;
}

// -1 at the end of the input, -2 for a code the tree lacks.
int Decode(ZipInput& in, const Tree& t) {
  int code = 0, first = 0, index = 0;
  for (int l = 1; l <= kMaxLength; ++l) {
    uint32_t bit = 0;
    if (!in.Bits(1, &bit)) return -1;
    code |= static_cast<int>(bit ^ 1);
    const int count = t.count[l];
    if (code - first < count) return t.symbol[static_cast<size_t>(index + code - first)];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -2;
}
}  // namespace

int Zip_Explode(ZipInput& in, ZipOutput& out, uint16_t flags, uint64_t size) {
  const bool big_window = flags & 2;
  const bool literal_tree = flags & 4;
  const int low_bits = big_window ? 7 : 6;
  const int min_match = literal_tree ? 3 : 2;
  Tree literals, lengths, distances;
  const auto stopped = [&] { return in.Ended() || in.Aborted() ? in.Stop_Code() : kZipCorrupt; };
  if (literal_tree && !Read_Tree(in, 256, literals)) return stopped();
  if (!Read_Tree(in, 64, lengths) || !Read_Tree(in, 64, distances)) return stopped();

  // The dictionary starts as zeros: references before the first byte give 0.
  constexpr uint32_t kDict = 8192;
  std::vector<uint8_t> dict(kDict, 0);
  uint64_t produced = 0;
  const auto emit = [&](uint8_t b) {
    dict[produced % kDict] = b;
    ++produced;
    return out.Put(b);
  };
  while (produced < size) {
    uint32_t flag = 0;
    if (!in.Bits(1, &flag)) return in.Stop_Code();
    if (flag) {
      int lit = 0;
      if (literal_tree) {
        lit = Decode(in, literals);
        if (lit < 0) return lit == -1 ? in.Stop_Code() : kZipCorrupt;
      } else {
        uint32_t raw = 0;
        if (!in.Bits(8, &raw)) return in.Stop_Code();
        lit = static_cast<int>(raw);
      }
      if (!emit(static_cast<uint8_t>(lit))) return out.Error();
      continue;
    }
    uint32_t low = 0;
    if (!in.Bits(low_bits, &low)) return in.Stop_Code();
    const int high = Decode(in, distances);
    if (high < 0) return high == -1 ? in.Stop_Code() : kZipCorrupt;
    const uint32_t distance = ((static_cast<uint32_t>(high) << low_bits) | low) + 1;
    int length = Decode(in, lengths);
    if (length < 0) return length == -1 ? in.Stop_Code() : kZipCorrupt;
    if (length == 63) {
      uint32_t more = 0;
      if (!in.Bits(8, &more)) return in.Stop_Code();
      length += static_cast<int>(more);
    }
    length += min_match;
    for (int i = 0; i < length && produced < size; ++i) {
      const uint8_t b = distance > produced ? 0 : dict[(produced - distance) % kDict];
      if (!emit(b)) return out.Error();
    }
  }
  return out.Flush() ? kZipOk : out.Error();
}

}  // namespace kelm
