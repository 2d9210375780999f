// The base of the fixed-layout records that lie on disk byte for byte (scan
// record, document record, index header, document tag, ...): the record is
// its exact byte image, and the accessors read and write little-endian
// integers and length-prefixed strings at the byte offsets each record lists
// beside its own fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "platform/byte_order.h"

namespace kelm {

template <int N>
struct ByteRecord {
  static constexpr int kSize = N;

  uint8_t bytes[N] = {};

  void Clear() { std::memset(bytes, 0, sizeof bytes); }

  // Integers: the stores keep the low bytes of the value.
  uint16_t U16(int off) const { return LoadLe16(bytes + off); }
  void SetU16(int off, uint16_t v) { StoreLe16(bytes + off, v); }
  int16_t I16(int off) const { return LoadLeI16(bytes + off); }
  void SetI16(int off, int32_t v) { StoreLe16(bytes + off, static_cast<uint16_t>(v)); }
  uint32_t U32(int off) const { return LoadLe32(bytes + off); }
  void SetU32(int off, uint32_t v) { StoreLe32(bytes + off, v); }
  int32_t I32(int off) const { return LoadLeI32(bytes + off); }
  void SetI32(int off, int64_t v) { StoreLe32(bytes + off, static_cast<uint32_t>(v)); }

  // Strings of at most `width` characters after their length byte; a length
  // byte above the width reads as the full width.
  std::string_view View(int off, int width) const {
    const int n = std::min<int>(bytes[off], width);
    return std::string_view(reinterpret_cast<const char*>(bytes + off + 1), static_cast<size_t>(n));
  }
  ShortString Str(int off, int width) const { return ShortString(View(off, width)); }
  // Writes the length byte and the characters; the bytes after them stay.
  void SetStr(int off, int width, std::string_view s) {
    const size_t n = std::min<size_t>(s.size(), static_cast<size_t>(width));
    bytes[off] = static_cast<uint8_t>(n);
    std::memcpy(bytes + off + 1, s.data(), n);
  }
  // As SetStr, with the whole field zeroed first.
  void SetStrCleared(int off, int width, std::string_view s) {
    std::memset(bytes + off, 0, static_cast<size_t>(width) + 1);
    SetStr(off, width, s);
  }
};

}  // namespace kelm
