// The document table's record: one TDocumentRecord per document in KELM.IXC,
// record n at (n - 1) x record size. An index optimised for CD stores only the
// first 484 bytes of each record (no word signature); reading such a record
// fills the rest with 0. A record whose name is empty holds no document.
//
// The record is kept as its exact byte image with typed accessors, so what a
// caller writes through Direct_IXC_Write reads back byte for byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "engine/core/byte_record.h"
#include "engine/core/strings/short_string.h"
#include "engine/index/store/index_header.h"

namespace kelm {

constexpr int kDocRecordSize = 612;
constexpr int kDocRecordPackedSize = 484;  // CD-optimised: no signature
constexpr int kDocSignatureBytes = 128;
constexpr int kDocSignatureBits = kDocSignatureBytes * 8;  // 1024
constexpr int kDocNameMax = 255;
constexpr int kDocTitleMax = 150;
constexpr int kDocClassMax = 20;
constexpr char kDocTableFileName[] = "KELM.IXC";

// Word signature: bit h is bit h mod 8 of byte h div 8.
struct TWordSignature {
  uint8_t bits[kDocSignatureBytes] = {};
};

// TDocumentRecord, all integers little-endian:
//     0 string[255]  document name: the stored path (length byte + 255)
//   256 string[150]  title
//   407 int32        time stamp of the document (DOS date-time)
//   411 byte         format code (TDocumentFormat)
//   412 int32        words read from the document
//   416 int32        indexed words
//   420 string[20]   class text: the IDENT of the rule that applied
//   441 int32        format the document was converted from, else 0
//   445 int32        value from a transaction record, else 0
//   449 int16        option flags
//   451 byte         complete: 1 when the whole document was indexed
//   452 int32        TagHead: first tag block, 0 none
//   456 int32        lines
//   460 int32        bytes
//   464 int32        date indexed (DOS date-time)
//   468 int32        first date in the document (DOS date-time, 0 none)
//   472 int32        date existence last confirmed (DOS date-time)
//   476 8 bytes      reserved (0)
//   484 128 bytes    word signature
struct TDocumentRecord : ByteRecord<kDocRecordSize> {
  static constexpr int kName = 0;
  static constexpr int kTitle = 256;
  static constexpr int kTimeStamp = 407;
  static constexpr int kFormat = 411;
  static constexpr int kWordsRead = 412;
  static constexpr int kIndexedWords = 416;
  static constexpr int kClassText = 420;
  static constexpr int kConvertedFrom = 441;
  static constexpr int kTransactionValue = 445;
  static constexpr int kOptions = 449;
  static constexpr int kComplete = 451;
  static constexpr int kTagHead = 452;
  static constexpr int kLines = 456;
  static constexpr int kBytes = 460;
  static constexpr int kDateIndexed = 464;
  static constexpr int kFirstDate = 468;
  static constexpr int kDateConfirmed = 472;
  static constexpr int kReserved = 476;
  static constexpr int kSignature = 484;

  static_assert(kTitle == kName + 1 + kDocNameMax);
  static_assert(kTimeStamp == kTitle + 1 + kDocTitleMax);
  static_assert(kConvertedFrom == kClassText + 1 + kDocClassMax);
  static_assert(kSignature == kReserved + 8 && kSignature == kDocRecordPackedSize);
  static_assert(kSignature + kDocSignatureBytes == kDocRecordSize);

  // Strings: a length byte above the field's width reads as the full width.
  ShortString Name() const { return Str(kName, kDocNameMax); }
  std::string_view NameView() const { return View(kName, kDocNameMax); }
  std::string_view TitleView() const { return View(kTitle, kDocTitleMax); }
  void SetName(std::string_view s) { SetStr(kName, kDocNameMax, s); }
  ShortString Title() const { return Str(kTitle, kDocTitleMax); }
  void SetTitle(std::string_view s) { SetStr(kTitle, kDocTitleMax, s); }
  ShortString ClassText() const { return Str(kClassText, kDocClassMax); }
  void SetClassText(std::string_view s) { SetStr(kClassText, kDocClassMax, s); }
  bool Empty() const { return bytes[kName] == 0; }

  int32_t TimeStamp() const { return I32(kTimeStamp); }
  void SetTimeStamp(int32_t v) { SetI32(kTimeStamp, v); }
  uint8_t Format() const { return bytes[kFormat]; }
  void SetFormat(uint8_t v) { bytes[kFormat] = v; }
  int32_t WordsRead() const { return I32(kWordsRead); }
  void SetWordsRead(int32_t v) { SetI32(kWordsRead, v); }
  int32_t IndexedWords() const { return I32(kIndexedWords); }
  void SetIndexedWords(int32_t v) { SetI32(kIndexedWords, v); }
  int32_t ConvertedFrom() const { return I32(kConvertedFrom); }
  void SetConvertedFrom(int32_t v) { SetI32(kConvertedFrom, v); }
  int32_t TransactionValue() const { return I32(kTransactionValue); }
  void SetTransactionValue(int32_t v) { SetI32(kTransactionValue, v); }
  int16_t Options() const { return I16(kOptions); }
  void SetOptions(int16_t v) { SetI16(kOptions, v); }
  bool Complete() const { return bytes[kComplete] == 1; }
  void SetComplete(bool v) { bytes[kComplete] = v ? 1 : 0; }
  int32_t TagHead() const { return I32(kTagHead); }
  void SetTagHead(int32_t v) { SetI32(kTagHead, v); }
  int32_t Lines() const { return I32(kLines); }
  void SetLines(int32_t v) { SetI32(kLines, v); }
  int32_t Bytes() const { return I32(kBytes); }
  void SetBytes(int32_t v) { SetI32(kBytes, v); }
  int32_t DateIndexed() const { return I32(kDateIndexed); }
  void SetDateIndexed(int32_t v) { SetI32(kDateIndexed, v); }
  int32_t FirstDate() const { return I32(kFirstDate); }
  void SetFirstDate(int32_t v) { SetI32(kFirstDate, v); }
  int32_t DateConfirmed() const { return I32(kDateConfirmed); }
  void SetDateConfirmed(int32_t v) { SetI32(kDateConfirmed, v); }

  uint8_t* Signature() { return bytes + kSignature; }
  const uint8_t* Signature() const { return bytes + kSignature; }
};
static_assert(sizeof(TDocumentRecord) == kDocRecordSize);

// Word-signature bit of a key: over its first min(10, length) characters c,
// h := ((2 x h) xor c) and 1023, starting from 0.
inline int16_t Db_Word_Hash(std::string_view key) {
  int h = 0;
  const size_t n = std::min<size_t>(key.size(), 10);
  for (size_t i = 0; i < n; ++i) h = ((2 * h) ^ static_cast<uint8_t>(key[i])) & 1023;
  return static_cast<int16_t>(h);
}

// Signature operations over the 128 bytes (of a record or a TWordSignature).
inline void Db_Sig_Set_Bit(uint8_t* sig, int h) {
  h &= kDocSignatureBits - 1;
  sig[h >> 3] = static_cast<uint8_t>(sig[h >> 3] | (1u << (h & 7)));
}
inline bool Db_Sig_Test_Bit(const uint8_t* sig, int h) {
  h &= kDocSignatureBits - 1;
  return (sig[h >> 3] >> (h & 7)) & 1;
}
inline void Db_Sig_Or(uint8_t* into, const uint8_t* from) {
  for (int i = 0; i < kDocSignatureBytes; ++i) into[i] = static_cast<uint8_t>(into[i] | from[i]);
}
inline void Db_Sig_Clear(uint8_t* sig) { std::memset(sig, 0, kDocSignatureBytes); }

// Where records read on worker threads go: record `i` of a read of many, on
// the thread that read it, which took stretch `part` of them.
using DocRecordSink = std::function<void(int32_t part, int32_t i, const TDocumentRecord& record)>;

}  // namespace kelm
