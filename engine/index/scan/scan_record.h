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

#include <cstdint>
#include <string_view>

#include "engine/core/byte_record.h"
#include "engine/core/strings/short_string.h"

namespace kelm {

struct TScanRecord : ByteRecord<288> {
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

  // The strings are written with their fields zeroed first.
  ShortString Name() const { return Str(kName, kNameMax); }
  void SetName(std::string_view s) { SetStrCleared(kName, kNameMax, s); }
  ShortString ClassText() const { return Str(kClassText, kClassMax); }
  void SetClassText(std::string_view s) { SetStrCleared(kClassText, kClassMax, s); }
  int32_t TimeStamp() const { return I32(kTimeStamp); }
  void SetTimeStamp(int32_t v) { SetI32(kTimeStamp, v); }
  int32_t FileSize() const { return I32(kFileSize); }
  void SetFileSize(int32_t v) { SetI32(kFileSize, v); }
  uint16_t Options() const { return U16(kOptions); }
  void SetOptions(uint16_t v) { SetU16(kOptions, v); }
  uint8_t Format() const { return bytes[kFormat]; }
  void SetFormat(uint8_t v) { bytes[kFormat] = v; }
};
static_assert(sizeof(TScanRecord) == TScanRecord::kSize && TScanRecord::kSize == 288);

}  // namespace kelm
