// TScanRecord: one queued document, a record of the scan work file KELM.$$$
// (and of the PRESORT copy KELM.$9$); the concording run takes one at a time.
// 288 bytes, little-endian, packed:
//
//     0 string[255]  document name (length byte + 255); relative to the index
//                    folder when the document lies under it
//   256 int32        time stamp (DOS date-time)
//   260 int32        size in bytes
//   264 string[20]   IDENT value of the rule that applied (the class text)
//   285 uint16       rule options (TIndexRule bits)
//   287 byte         format code (TDocumentFormat)
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

struct TScanRecord {
  static constexpr int kSize = 288;
  static constexpr int kName = 0;
  static constexpr int kTimeStamp = 256;
  static constexpr int kFileSize = 260;
  static constexpr int kClassText = 264;
  static constexpr int kOptions = 285;
  static constexpr int kFormat = 287;
  static constexpr int kNameMax = 255;
  static constexpr int kClassMax = 20;
  static_assert(kTimeStamp == kName + 1 + kNameMax);
  static_assert(kOptions == kClassText + 1 + kClassMax);

  uint8_t bytes[kSize] = {};

  ShortString Name() const { return Str(kName, kNameMax); }
  void SetName(std::string_view s) { SetStr(kName, kNameMax, s); }
  ShortString ClassText() const { return Str(kClassText, kClassMax); }
  void SetClassText(std::string_view s) { SetStr(kClassText, kClassMax, s); }
  int32_t TimeStamp() const { return I32(kTimeStamp); }
  void SetTimeStamp(int32_t v) { SetI32(kTimeStamp, v); }
  int32_t FileSize() const { return I32(kFileSize); }
  void SetFileSize(int32_t v) { SetI32(kFileSize, v); }
  uint16_t Options() const { return static_cast<uint16_t>(bytes[kOptions] | (bytes[kOptions + 1] << 8)); }
  void SetOptions(uint16_t v) {
    bytes[kOptions] = static_cast<uint8_t>(v);
    bytes[kOptions + 1] = static_cast<uint8_t>(v >> 8);
  }
  uint8_t Format() const { return bytes[kFormat]; }
  void SetFormat(uint8_t v) { bytes[kFormat] = v; }

 private:
  int32_t I32(int off) const {
    return static_cast<int32_t>(uint32_t{bytes[off]} | (uint32_t{bytes[off + 1]} << 8) |
                                (uint32_t{bytes[off + 2]} << 16) | (uint32_t{bytes[off + 3]} << 24));
  }
  void SetI32(int off, int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  }
  // A length byte above the field's width reads as the full width.
  ShortString Str(int off, int width) const {
    const int n = std::min<int>(bytes[off], width);
    return ShortString(std::string_view(reinterpret_cast<const char*>(bytes + off + 1), n));
  }
  void SetStr(int off, int width, std::string_view s) {
    const size_t n = std::min<size_t>(s.size(), static_cast<size_t>(width));
    std::memset(bytes + off, 0, static_cast<size_t>(width) + 1);
    bytes[off] = static_cast<uint8_t>(n);
    std::memcpy(bytes + off + 1, s.data(), n);
  }
};
static_assert(sizeof(TScanRecord) == TScanRecord::kSize);

}  // namespace kelm
