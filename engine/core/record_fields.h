// Fields of the byte records that cross the interface: little-endian int16
// values, yes/no as int16 -1/0, and NUL-terminated texts of a fixed width.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "platform/byte_order.h"

namespace kelm {

inline int16_t Rec_Get_Int16(const unsigned char* rec, size_t off) {
  return LoadLeI16(rec + off);
}
inline void Rec_Put_Int16(unsigned char* rec, size_t off, int16_t v) {
  StoreLe16(rec + off, static_cast<uint16_t>(v));
}
inline bool Rec_Get_Bool(const unsigned char* rec, size_t off) { return Rec_Get_Int16(rec, off) != 0; }
inline void Rec_Put_Bool(unsigned char* rec, size_t off, bool v) { Rec_Put_Int16(rec, off, v ? -1 : 0); }

// A text field of `width` bytes: up to its NUL, never past the field.
inline ShortString Rec_Get_Text(const unsigned char* rec, size_t off, size_t width) {
  const char* p = reinterpret_cast<const char*>(rec + off);
  size_t n = 0;
  while (n < width && n < ShortString::kMax && p[n]) ++n;
  return ShortString(std::string_view(p, n));
}
// Writes at most width - 1 characters and the NUL.
inline void Rec_Put_Text(unsigned char* rec, size_t off, size_t width, std::string_view s) {
  const size_t n = s.size() < width - 1 ? s.size() : width - 1;
  for (size_t i = 0; i < n; ++i) rec[off + i] = static_cast<unsigned char>(s[i]);
  rec[off + n] = 0;
}

}  // namespace kelm
