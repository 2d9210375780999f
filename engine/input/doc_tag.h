// TDocTag: the 24-byte reader checkpoint. The line layer takes one at the
// start of a display line; the concording run keeps every 18th in KELM.$3$ and
// then in the document's tag chain; the line cache restores them to resume
// reading in the middle of a document. One layout for all of them:
//
//    0 int32  RBA           reader position, first value
//    4 int32  AUX           reader position, second value (per reader)
//    8 int32  AUX2          reader position, third value (per reader)
//   12 uint16 W             word number of the line's first token
//   14 uint16 P             paragraph number of the line's first token
//   16 byte   NewP          non-zero when the line starts a paragraph
//   17 byte   ICH           the reader's current input character
//   18 uint16 Page          page number of the line's first token
//   20 byte   LM            line builder: left margin
//   21 byte   VID           line builder: current attribute code
//   22 byte   WB            line builder: second margin
//   23 byte   SpacingCount  paragraph ends already turned into line ends
//
// The position fields are taken just before the line's first token is read;
// W, P and Page just after it. RBA 0 with P 0 is never a checkpoint: it ends a
// document's list in the work file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/byte_record.h"

namespace kelm {

struct TDocTag : ByteRecord<24> {
  static constexpr size_t kSize = ByteRecord::kSize;  // size_t: the tag chains count in bytes
  static constexpr int kRBA = 0;
  static constexpr int kAUX = 4;
  static constexpr int kAUX2 = 8;
  static constexpr int kW = 12;
  static constexpr int kP = 14;
  static constexpr int kNewP = 16;
  static constexpr int kICH = 17;
  static constexpr int kPage = 18;
  static constexpr int kLM = 20;
  static constexpr int kVID = 21;
  static constexpr int kWB = 22;
  static constexpr int kSpacingCount = 23;

  bool IsEndMark() const { return U32(kRBA) == 0 && U16(kP) == 0; }
};
static_assert(sizeof(TDocTag) == TDocTag::kSize && TDocTag::kSize == 24);
static_assert(TDocTag::kSpacingCount + 1 == TDocTag::kSize);

}  // namespace kelm
