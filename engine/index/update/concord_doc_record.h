// The record of a document that the concording run reads (concording_run.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/byte_record.h"
#include "engine/index/database/document_record.h"

namespace kelm {

// TConcordDocRecord (633 bytes): the record of the document being read, and
// of KELM.$2$. Bytes 0-611 are the TDocumentRecord finally written to
// KELM.IXC; during indexing:
//   612 byte   stored: 1 once written to KELM.IXC (the document counts in the header)
//   613 int32  document number (-1 in the live record between documents)
//   617 int32  record number of the document's first checkpoint in KELM.$3$, -1 none
//   621 4      link while waiting in memory (meaningless in the file; 0)
//   625 int32  words already added to the header totals
//   629 int32  indexed words already added to the header totals (to the record's end)
struct TConcordDocRecord {
  static constexpr int kSize = 633;
  static constexpr int kStored = 612;
  static constexpr int kDocNumber = 613;
  static constexpr int kFirstTag = 617;
  static constexpr int kLink = 621;
  static constexpr int kCountedWords = 625;
  static constexpr int kCountedIndexed = 629;

  TDocumentRecord doc;                                  // bytes 0-611
  ByteRecord<kSize - kDocRecordSize> tail;              // bytes 612-632, at offsets less 612

  uint8_t* Bytes() { return doc.bytes; }  // the whole record: doc and tail are contiguous
  bool Stored() const { return tail.bytes[kStored - kDocRecordSize] != 0; }
  void SetStored(bool v) { tail.bytes[kStored - kDocRecordSize] = v ? 1 : 0; }
  int32_t DocNumber() const { return tail.I32(kDocNumber - kDocRecordSize); }
  void SetDocNumber(int32_t v) { tail.SetI32(kDocNumber - kDocRecordSize, v); }
  int32_t FirstTag() const { return tail.I32(kFirstTag - kDocRecordSize); }
  void SetFirstTag(int32_t v) { tail.SetI32(kFirstTag - kDocRecordSize, v); }
  int32_t CountedWords() const { return tail.I32(kCountedWords - kDocRecordSize); }
  void SetCountedWords(int32_t v) { tail.SetI32(kCountedWords - kDocRecordSize, v); }
  int32_t CountedIndexed() const { return tail.I32(kCountedIndexed - kDocRecordSize); }
  void SetCountedIndexed(int32_t v) { tail.SetI32(kCountedIndexed - kDocRecordSize, v); }
};
static_assert(sizeof(TConcordDocRecord) == TConcordDocRecord::kSize && TConcordDocRecord::kSize == 633);
static_assert(offsetof(TConcordDocRecord, tail) == TConcordDocRecord::kStored);
static_assert(TConcordDocRecord::kCountedIndexed + 4 == TConcordDocRecord::kSize);

// The caller's routine called for each document once its record is filled:
// (1, the live TConcordDocRecord, its title at offset 256). It may change both.
using TConcordHook = void (*)(int32_t kind, void* record, unsigned char* title);

}  // namespace kelm
