// Length-prefixed short strings at the library's C interface: one length byte,
// then at most 255 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelm::mail {

constexpr int32_t kShortStringMax = 255;

// The text of a short string; a null pointer is the empty text.
inline std::string ShortStringIn(const unsigned char* s) {
  if (!s) return {};
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// Writes text as a short string cut to max_len (and to 255) characters into a
// buffer of max_len + 1 bytes. Nothing is written to a null buffer or for a
// negative max_len.
inline void ShortStringOut(std::string_view text, unsigned char* buf, int32_t max_len) {
  if (!buf || max_len < 0) return;
  size_t n = text.size();
  if (n > static_cast<size_t>(max_len)) n = static_cast<size_t>(max_len);
  if (n > static_cast<size_t>(kShortStringMax)) n = kShortStringMax;
  buf[0] = static_cast<unsigned char>(n);
  for (size_t i = 0; i < n; ++i) buf[1 + i] = static_cast<unsigned char>(text[i]);
}

}  // namespace kelm::mail
