// A fast 64-bit hash of a byte stream, for telling contents apart (never for
// security): 8-byte words, read little-endian so that every host gives the
// same value, folded in by a multiply and a rotation, and the length and a
// final mix at the end. The bytes may come in pieces of any size: the value
// depends on the bytes alone.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/byte_order.h"

namespace kelm::plat {

class Hash64 {
 public:
  void Add(std::string_view bytes) {
    const char* p = bytes.data();
    size_t n = bytes.size();
    length_ += n;
    if (tail_n_ > 0) {
      while (n > 0 && tail_n_ < 8) {
        tail_[tail_n_++] = *p++;
        --n;
      }
      if (tail_n_ < 8) return;
      Word(LoadLe64(tail_));
      tail_n_ = 0;
    }
    for (; n >= 8; p += 8, n -= 8) Word(LoadLe64(p));
    for (; n > 0; --n) tail_[tail_n_++] = *p++;
  }
  void Add(char c) { Add(std::string_view(&c, 1)); }
  // A number as its 8 little-endian bytes.
  void AddLe64(uint64_t v) {
    char b[8];
    StoreLe64(b, v);
    Add(std::string_view(b, 8));
  }

  uint64_t Value() const {
    uint64_t last = 0;
    for (size_t i = 0; i < tail_n_; ++i) last |= uint64_t{static_cast<unsigned char>(tail_[i])} << (8 * i);
    uint64_t h = h_;
    if (tail_n_ > 0) h = Step(h, last);
    h ^= length_ * 0x9E3779B97F4A7C15ull;
    // The finaliser of SplitMix64: every input bit reaches every output bit.
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
  }

 private:
  static uint64_t Step(uint64_t h, uint64_t w) {
    return std::rotl(h ^ (w * 0x87C37B91114253D5ull), 31) * 0x4CF5AD432745937Full;
  }
  void Word(uint64_t w) { h_ = Step(h_, w); }

  uint64_t h_ = 0x243F6A8885A308D3ull;
  uint64_t length_ = 0;
  char tail_[8] = {};
  size_t tail_n_ = 0;
};

inline uint64_t HashBytes64(std::string_view bytes) {
  Hash64 h;
  h.Add(bytes);
  return h.Value();
}

}  // namespace kelm::plat
