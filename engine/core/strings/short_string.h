// ShortString: the engine's length-prefixed text of at most 255 bytes.
//
// Engine text is single-byte (or multi-byte by lead bytes) in the index's ANSI
// code page. Every construction and concatenation cuts at 255 bytes, as the
// engine's fixed-length texts do; routines with other rules (refuse rather than
// cut, and so on) live with the string helpers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kelm {

class ShortString {
 public:
  static constexpr size_t kMax = 255;

  ShortString() = default;
  ShortString(std::string_view s) { Assign(s); }  // NOLINT: implicit by design
  ShortString(const char* s) { Assign(s ? std::string_view(s) : std::string_view()); }

  // From a NUL-terminated caller text: up to the NUL or 255 bytes; nil is empty.
  static ShortString FromPChar(const char* p) {
    ShortString r;
    if (p) {
      size_t n = 0;
      while (n < kMax && p[n]) ++n;
      r.Assign(std::string_view(p, n));
    }
    return r;
  }

  void Assign(std::string_view s) {
    len_ = static_cast<uint8_t>(std::min(s.size(), kMax));
    if (len_) std::memcpy(data_, s.data(), len_);  // an empty view may have no data
  }

  size_t size() const { return len_; }
  size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return data_; }
  char* data() { return data_; }
  std::string_view view() const { return std::string_view(data_, len_); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(data_, len_); }

  char& operator[](size_t i) { return data_[i]; }
  char operator[](size_t i) const { return data_[i]; }
  char back() const { return len_ ? data_[len_ - 1] : '\0'; }

  // Appends, cutting at 255.
  ShortString& operator+=(std::string_view s) {
    size_t n = std::min(s.size(), kMax - len_);
    if (n) std::memcpy(data_ + len_, s.data(), n);  // an empty view may have no data
    len_ = static_cast<uint8_t>(len_ + n);
    return *this;
  }
  ShortString& operator+=(char c) {
    if (len_ < kMax) data_[len_++] = c;
    return *this;
  }

  void resize(size_t n, char fill = ' ') {
    n = std::min(n, kMax);
    for (size_t i = len_; i < n; ++i) data_[i] = fill;
    len_ = static_cast<uint8_t>(n);
  }
  void clear() { len_ = 0; }

  // Copies into a caller buffer of `cap` bytes as a NUL-terminated text.
  void CopyTo(char* out, size_t cap) const {
    if (!out || cap == 0) return;
    size_t n = std::min<size_t>(len_, cap - 1);
    std::memcpy(out, data_, n);
    out[n] = '\0';
  }

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }

 private:
  uint8_t len_ = 0;
  char data_[kMax];
};

inline ShortString operator+(ShortString a, std::string_view b) { return a += b; }

}  // namespace kelm
