// A chained database joins several indexes into one whose document numbers
// are global: the link table, one entry per index.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr int16_t kDbMaxLinks = 64;
constexpr int kChainLinkSize = 272;

// One entry of the link table of a chained database (and the layout that
// Get_Chained_Database_List copies out):
//     0 string[255]  folder of the linked index, ending in "\"
//   256 int32        number of records in its KELM.IXC
//   260 int32        number base: the records of all links before it
//   264 int32        first global document number = base + 1
//   268 int32        last global document number = base + records
struct TChainLink {
  static constexpr int kFolder = 0;
  static constexpr int kRecords = 256;
  static constexpr int kBase = 260;
  static constexpr int kFirst = 264;
  static constexpr int kLast = 268;
  static_assert(kLast + 4 == kChainLinkSize);

  ShortString folder;
  int32_t records = 0;
  int32_t base = 0;
  int32_t first = 0;
  int32_t last = 0;

  void Encode(uint8_t* p) const;  // 272 bytes
};

}  // namespace kelm
