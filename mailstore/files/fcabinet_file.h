// The filing cabinet of the CompuServe information manager,
// FCABINET\FCABINET.DAT: a sequence of records, the message records among
// them filed under folder names.
//
// Layout (little-endian; a string is one length byte and that many bytes):
//   file: "FCAB" at 0; the first record at 12; the record at R is followed by
//         the next at R + L + 56 (L its data length)
//   record header at R:
//     0   8   "~CS~FCR~" (a record without it ends the file)
//     8   u32 L
//     18  u8  flags, bit 0: deleted
//     20  32  folder name, zero-terminated
//     113 u8  kind: 1, 2 and 9 are messages
//     118 u32 date, packed DOS date-time
//     126 string subject
//   then: sender name, sender address, 2 strings, text A, text B, 2 bytes, and
//   by kind:
//     1, 9: a string; kind 9: u16 c and c x {5 bytes, string, string (a line
//           of A when not empty), 1 byte}; kind 1: 1 byte, 2 strings, 1 byte,
//           c = 1. Then a string, 12 bytes, the first recipient's name and
//           address, 3 bytes, u16 n and n x {name, address, 3 bytes}; then c
//           body parts, each u32 length and that many bytes.
//     2:    a string, 5 bytes, strings P and Q, 22 bytes, u32 length and the
//           body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::mail {

constexpr std::string_view kFcabSignature = "FCAB";
constexpr std::string_view kFcabMarker = "~CS~FCR~";
constexpr uint64_t kFcabFirstRecord = 12;
constexpr uint64_t kFcabRecordOverhead = 56;  // next record at R + L + 56
constexpr size_t kFcabLength = 8;
constexpr size_t kFcabFlags = 18;
constexpr uint8_t kFcabDeleted = 0x01;
constexpr size_t kFcabFolder = 20;
constexpr size_t kFcabFolderSize = 32;
constexpr size_t kFcabKind = 113;
constexpr size_t kFcabDate = 118;
constexpr size_t kFcabSubject = 126;
constexpr size_t kFcabBlockSize = 32767;
// The rendered text of a message holds at most this much.
constexpr size_t kFcabTextMax = 0x20000;

// The header fields of one record.
struct FcabRecord {
  uint64_t position = 0;
  uint32_t length = 0;  // L
  uint8_t flags = 0;
  uint8_t kind = 0;
  int32_t date = 0;
  std::string folder;
  std::string subject;

  bool deleted() const { return (flags & kFcabDeleted) != 0; }
  bool is_message() const { return kind == 1 || kind == 2 || kind == 9; }
  // Where the next record begins (never before this one ends).
  uint64_t next() const { return position + uint64_t{length} + kFcabRecordOverhead; }
};

// Reads the file through a block of 32767 bytes. Past the end a byte reads
// as 26 and a 16- or 32-bit number as 0.
class FcabReader {
 public:
  // Opens a native path read-only; false when it cannot be opened.
  bool Open(const std::string& native_path);
  void Close();
  ~FcabReader() { Close(); }

  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }
  uint64_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ >= size_; }
  void Seek(uint64_t pos) { pos_ = pos; }
  void Skip(uint64_t n) { pos_ += n; }

  uint8_t Byte();
  uint16_t U16();
  uint32_t U32();
  std::string String();
  // n bytes as they are (fewer at the end of the file).
  std::string Bytes(size_t n);

  // The header of the record at pos; false without the marker there.
  bool ReadHeader(uint64_t pos, FcabRecord* rec);

 private:
  bool Fill(uint64_t pos);

  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
  std::vector<uint8_t> block_;
  uint64_t block_pos_ = 0;
  size_t block_len_ = 0;
};

// The rendered text of a message record (the text lines, then the body up to
// the record's end); false for a record that is no message or is deleted.
bool RenderFcabMessage(FcabReader& r, uint64_t position, std::string* text, FcabRecord* rec);

// "mmm dd, yyyy,  hh:mm:ss AM" of a packed DOS date-time; empty when it is no
// valid date.
std::string FcabDateText(int32_t dos_date);

}  // namespace kelm::mail
