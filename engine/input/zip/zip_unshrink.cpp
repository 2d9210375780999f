// Method 1: shrink, the dynamic LZW of the ZIP application note. Codes of 9
// to 13 bits; code 256 is an escape: followed by 1 the codes widen, by 2 the
// leaves of the tree are cleared (their codes are reused, lowest first).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/input/zip/zip_archive.h"
#include "engine/input/zip/zip_decoders.h"

namespace kelm {

namespace {
constexpr int kMaxBits = 13;
constexpr uint32_t kCodes = 1u << kMaxBits;  // 8,192
constexpr uint32_t kEscape = 256;
constexpr uint16_t kFree = 0xFFFF;           // a code not in use
constexpr uint16_t kRoot = 0xFFFE;           // the parent of a literal

// The leaves (codes no other code extends) become free.
void Partial_Clear(std::vector<uint16_t>& parent, uint32_t last_used) {
  std::vector<bool> has_child(kCodes, false);
  for (uint32_t c = kEscape + 1; c <= last_used; ++c)
    if (parent[c] != kFree && parent[c] != kRoot && parent[c] > kEscape) has_child[parent[c]] = true;
  for (uint32_t c = kEscape + 1; c <= last_used; ++c)
    if (!has_child[c]) parent[c] = kFree;
}
}  // namespace

int Zip_Unshrink(ZipInput& in, ZipOutput& out, uint64_t size) {
  std::vector<uint16_t> parent(kCodes, kFree);
  std::vector<uint8_t> value(kCodes, 0);
  std::vector<uint8_t> stack(kCodes + 1);
  for (uint32_t c = 0; c < kEscape; ++c) {
    parent[c] = kRoot;
    value[c] = static_cast<uint8_t>(c);
  }
  const auto done = [&] { return out.Flush() ? kZipOk : out.Error(); };
  if (size == 0) return done();
  int bits = 9;
  uint32_t code = 0;
  if (!in.Bits(bits, &code)) return in.Stop_Code();
  if (code >= kEscape) return kZipCorrupt;
  uint32_t old_code = code;
  uint32_t last_free = kEscape;
  uint32_t last_used = kEscape;
  if (!out.Put(static_cast<uint8_t>(code))) return out.Error();
  // The data carry no end mark: decoding stops at the declared size.
  uint64_t produced = 1;
  while (produced < size) {
    if (!in.Bits(bits, &code)) return in.Stop_Code();
    if (code == kEscape) {
      uint32_t sub = 0;
      if (!in.Bits(bits, &sub)) return in.Stop_Code();
      if (sub == 1) {
        if (++bits > kMaxBits) return kZipCorrupt;
      } else if (sub == 2) {
        Partial_Clear(parent, last_used);
        last_free = kEscape;
      } else {
        return kZipCorrupt;
      }
      continue;
    }
    // The string of the code, built backwards from its leaf; a code not yet
    // in use is the one being defined (the previous string and its first byte).
    size_t top = stack.size();
    uint32_t walk = code;
    const bool pending = parent[code] == kFree;
    if (pending) {
      --top;  // the last byte, filled in below
      walk = old_code;
    }
    while (walk != kRoot) {
      if (walk >= kCodes || parent[walk] == kFree || top == 0) return kZipCorrupt;
      stack[--top] = value[walk];
      walk = parent[walk];
    }
    const uint8_t first = stack[top];
    if (pending) stack.back() = first;
    const uint64_t run = std::min<uint64_t>(stack.size() - top, size - produced);
    if (!out.Put_Run(stack.data() + top, static_cast<size_t>(run))) return out.Error();
    produced += run;
    uint32_t slot = last_free + 1;
    while (slot < kCodes && parent[slot] != kFree) ++slot;
    if (slot >= kCodes) return kZipCorrupt;
    last_free = slot;
    if (slot > last_used) last_used = slot;
    value[slot] = first;
    parent[slot] = static_cast<uint16_t>(old_code);
    old_code = code;
  }
  return done();
}

}  // namespace kelm
