// Transaction files: an outside application says what changed instead of a
// scan finding it. A file is "KLTX" and then records, each a kind byte, the
// document's name as the index stores it (length byte + characters) and the
// fields of its kind (little-endian):
//
//   1 static     int32 DOS date-time its existence was confirmed
//   2 deleted    -
//   3 changed    int32 level, int32 DOS date-time, byte format (33: detect),
//   4 new          int32 length L, L bytes of content
//   5 releveled  int32 level
//   6 new or     string content file ("": the document itself), int32 DOS
//     changed      date-time (0: none), byte format, int16 options (unused),
//                  byte delete flag (the content file is deleted after)
//   7 rename     string new name
//
// The records end at the file's end, at a kind 0 or above 7, or at an empty
// name; a record cut short by the end ends them too.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelm {

constexpr char kTransactionMagic[] = "KLTX";

enum TTransactionKind : uint8_t {
  kTrnStatic = 1,
  kTrnDeleted = 2,
  kTrnChanged = 3,
  kTrnNew = 4,
  kTrnReleveled = 5,
  kTrnContentFile = 6,
  kTrnRename = 7,
};

// Applies the transaction file to the index of `folder`; documents whose
// existence was last confirmed (or, never confirmed, which were indexed)
// more than `expiry_minutes` ago are removed too (0: none expire).
void Zud_Process_Transactions(std::string_view folder, std::string_view file, int32_t expiry_minutes);

}  // namespace kelm
