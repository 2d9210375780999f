// Outlook Express folder files (.dbx): a message file per mail folder and
// "folders.dbx", the list of folders. TDBXfile checks a file's signature,
// walks its index tree into a list of objects sorted by a stable text key
// (a message's: the hash of its identifier, or its time received where it
// has none, and ":n" for the n-th message of one key in the tree's order;
// nothing of its position, which a compaction changes for every message),
// moves a cursor over that list, reads the fields of the object under the
// cursor and, for a message, its body: the raw message, its rendered text and
// its attachments.
//
// Layout (little-endian; positions are byte offsets from the file's start):
//
// File header, the first 660 bytes:
//   0x00 u32 signature 0xFE12ADCF
//   0x04 u32 kind: 0x6F74FDC5 message file, 0x6F74FDC6 folder file;
//            0x6F74FDC7 and 0x26FE9D30 are valid files whose objects are not read
//   0x1C u32 length of the folder-information block
//   0xC4 u32 objects in a message file's tree    0xCC u32 ... in a folder file's
//   0xE4 u32 root node of a message file's tree  0xEC u32 ... of a folder file's
//
// Folder-information block at 0x24BC, of the length at 0x1C: its byte 4 must be
// below 4 for a message file's tree to be read; at its offset 261 the folder's
// name, ending in a zero byte.
//
// Index-tree node, 636 bytes:
//   0x00 u32 the node's own position       0x08 u32 child before the first entry
//   0x0C u32 parent node (0 for the root)  0x11 u8  entries (at most 51)
//   0x14 u32 objects under the child at 0x08
//   0x18 51 x {u32 object, u32 child after the entry, u32 objects under it}
//
// Object at P: u32 P; 6 bytes; u8 field entries (below 28); 1 byte; then
// 4 bytes per field entry, then the data area. A field entry: byte 0 bits 0-6
// the field number, bit 7 a flag; bytes 1-3 a 24-bit value. Without the flag
// the field's data lies at data-area start + value. With it, the value is
// either the file position of the data or, as Outlook Express writes its
// 32-bit fields, the value itself; which one is decided from the data
// (FieldU32 in dbx_file.cpp).
//
// Body block at B: u32 B; u32 (not used); u32 data length; u32 next block (0:
// last); then the data.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/files/mbox_text.h"

namespace kelm::mail {

constexpr uint32_t kDbxSignature = 0xFE12ADCF;
constexpr uint32_t kDbxKindMessages = 0x6F74FDC5;
constexpr uint32_t kDbxKindFolders = 0x6F74FDC6;
constexpr uint32_t kDbxKindOther = 0x6F74FDC7;
constexpr uint32_t kDbxKindOther2 = 0x26FE9D30;

constexpr size_t kDbxHeaderSize = 660;
constexpr size_t kDbxHeaderFolderInfoLength = 0x1C;
constexpr size_t kDbxHeaderMessageCount = 0xC4;
constexpr size_t kDbxHeaderFolderCount = 0xCC;
constexpr size_t kDbxHeaderMessageRoot = 0xE4;
constexpr size_t kDbxHeaderFolderRoot = 0xEC;

constexpr uint64_t kDbxFolderInfoPos = 0x24BC;
constexpr size_t kDbxFolderInfoState = 4;   // byte 4: below 4 for the tree to be read
constexpr size_t kDbxFolderInfoName = 261;

constexpr size_t kDbxNodeSize = 0x27C;
constexpr size_t kDbxNodeSelf = 0x00;
constexpr size_t kDbxNodeLeftChild = 0x08;
constexpr size_t kDbxNodeParent = 0x0C;
constexpr size_t kDbxNodeEntryCount = 0x11;
constexpr size_t kDbxNodeLeftCount = 0x14;
constexpr size_t kDbxNodeEntries = 0x18;
constexpr size_t kDbxNodeEntrySize = 12;
constexpr int kDbxNodeMaxEntries = 51;

constexpr size_t kDbxObjectHeaderSize = 12;
constexpr size_t kDbxObjectFieldCount = 10;
constexpr int kDbxObjectMaxFields = 27;  // the count must be below 28
constexpr uint8_t kDbxFieldFlag = 0x80;

constexpr size_t kDbxBlockHeaderSize = 16;
constexpr uint32_t kDbxBlockMaxCounted = 512;  // BodySize stops at a longer block

// A text field is read up to its zero byte, at most this far.
constexpr size_t kDbxMaxText = 65536;

// Field numbers of message objects that the reader and the mail system use.
constexpr int kDbxMsgBody = 4;      // u32: first body block (0: no body)
constexpr int kDbxMsgId = 7;        // text: the message's identifier
constexpr int kDbxMsgSubject = 8;   // text
constexpr int kDbxMsgReceived = 18; // time received (FILETIME, UTC)
// Of folder objects: the file name of the folder's message file.
constexpr int kDbxFldFileName = 3;

// The fields of one object by number (0..31): what kind each number has
// depends on the file's kind. A field that was not in the object is absent.
struct TDBXFields {
  static constexpr int kCount = 32;
  uint32_t present = 0;  // bit n: field n was read
  uint32_t u32[kCount] = {};
  uint64_t time[kCount] = {};
  std::string text[kCount];  // with its terminating zero byte when it had one
  // Of the object's position, its header, its field entries and the fields
  // read: what the object says of the message (its number, identifier,
  // times, first body block among them), which another object written at
  // the same position does not repeat.
  uint64_t digest = 0;

  bool Has(int n) const { return n >= 0 && n < kCount && (present >> n & 1u); }
  // A text field without its terminating zero byte.
  std::string Text(int n) const;
};
struct TDBXMsgInfo : TDBXFields {};
struct TDBXFldInfo : TDBXFields {};

// Raised by the constructor with one of the three texts of the reader.
class DbxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The CRC-32 of ISO 3309 (reflected polynomial 0xEDB88320) with the register
// starting at 0 and no final inversion.
uint32_t DbxKeyHash(std::string_view bytes);

// A folder-file message's stored bytes as the mail system gives them: its
// parse and text, or the bytes themselves (no parse) when they cannot be parsed.
TMboxRendered DbxRenderMessage(std::string_view raw);

class TDBXfile {
 public:
  // Opens the file (a Windows- or Linux-form path) read-only and checks its
  // header; DbxError when it is missing, cannot be opened or is no folder file.
  explicit TDBXfile(std::string_view path);
  ~TDBXfile();
  TDBXfile(const TDBXfile&) = delete;
  TDBXfile& operator=(const TDBXfile&) = delete;

  uint32_t Kind() const { return kind_; }

  // The cursor. The index is built on first need; every move drops the
  // parsed message.
  void First();
  void Next();
  bool Eof();
  size_t Count();
  // Key of the object under the cursor; empty outside the list.
  std::string GetKey();
  // File position of the object under the cursor; 0 outside the list.
  uint32_t Position();
  // The file positions of the objects in list order.
  std::vector<uint32_t> Positions();
  // Binary search (exact, byte-wise); the cursor moves to the key when found.
  // A message's key of the earlier form (its position after an "@") is taken
  // where a message of that key stands at that position.
  bool Locate(std::string_view key);
  // Walks the tree again (the file may have changed since).
  void Reload();
  // Objects the header of a message file counts that the walk of its tree
  // did not list (a file cut short or damaged): 0 for a sound file.
  uint32_t Unlisted();

  // Fields of the object under the cursor: 0, or -1 when it cannot be read or
  // the file is not of that kind.
  int ReadFolderInfo(TDBXFldInfo& info);
  int ReadMsgInfo(TDBXMsgInfo& info);

  // Total data length of the body chain of the message under the cursor.
  uint32_t BodySize();
  // The message under the cursor as stored: the data of its body blocks.
  // -1 when no message is under the cursor or its fields cannot be read.
  int64_t ReadRawBody(std::string& out);
  // The same of the message object at a file position, read without the
  // index (as a reader of its own reads ahead of the cursor's).
  int64_t ReadRawBodyAt(uint32_t object, std::string& out);
  // The parse of the stored bytes of the message under the cursor, just
  // read and parsed elsewhere: its attachment calls take it while the cursor
  // stays, and so do those of whichever message later holds exactly these
  // bytes, instead of parsing them again. Gives back the parse kept before,
  // for the caller to let go of where it costs least.
  std::shared_ptr<const MailMessage> KeepParse(std::string raw, std::shared_ptr<const MailMessage> parsed);
  // The rendered text of the message under the cursor (its raw bytes when it
  // cannot be parsed); its length, or -1 as ReadRawBody.
  int64_t ReadBody(std::string& image);
  // The folder name of the folder-information block (message files).
  std::string FolderName();

  // Attachment parts of the message under the cursor.
  int32_t DbxAttachmentCount();
  // Their names, as a listing wants them: from the outline of the message's
  // structure where it tells, else from its parse (kept for the parts' copies).
  std::vector<std::string> DbxAttachmentNames();
  // The part's file name; empty when n is not below the count or above 255.
  std::string DbxAttachmentName(int32_t n);
  // The decoded data of part n; false when n is out of range or the part
  // has none to give.
  bool DbxAttachmentData(int32_t n, std::string* data);
  // Writes the decoded data of part n into folder + (own name ? the part's
  // own file name reduced to a plain name : file_name). False when n is out
  // of range, the folder does not exist or the write fails.
  bool DbxSaveAttachment(int32_t n, std::string_view folder, bool use_own_name, std::string_view file_name);

  // The file's size as opened (what every position is checked against).
  uint64_t FileSize() const { return size_; }
  const std::string& NativePath() const { return native_; }

  // The file as the index was last built from it.
  struct Identity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const Identity&) const = default;
  };
  Identity Listed();
  // The file at a native path as it is now; false when it cannot be had.
  static bool IdentityOfPath(const std::string& native, Identity* out);

 private:
  struct Item {
    uint32_t position;
    uint32_t number;  // in the sorted order
    std::string key;
  };

  bool ReadAt(uint64_t pos, void* buf, size_t n) const;
  bool ReadDirect(uint64_t pos, void* buf, size_t n) const;
  void DropWindow() const { window_size_ = 0; }
  int64_t RawBody(const TDBXMsgInfo& info, std::string& out);
  std::string ReadFolderName() const;
  bool ReadU32(uint64_t pos, uint32_t* v) const;
  void EnsureIndex();
  void BuildIndex();
  void WalkTree(uint32_t root, uint32_t count);
  bool ReadObject(uint32_t pos, TDBXFields& f) const;
  bool ReadField(int number, bool flag, uint32_t value, uint64_t data_start, TDBXFields& f) const;
  uint32_t FieldU32(uint32_t value, int number) const;
  std::string ObjectKey(uint32_t pos, const TDBXFields& f) const;
  bool CurrentMessage(TDBXMsgInfo& info);
  bool EnsureParsed();
  void DropParsed();

  int fd_ = -1;
  std::string native_;
  Identity listed_;
  uint64_t size_ = 0;
  uint32_t kind_ = 0;
  uint32_t folder_info_length_ = 0;
  uint8_t header_[kDbxHeaderSize] = {};
  bool index_built_ = false;
  std::vector<Item> items_;
  uint32_t unlisted_ = 0;
  size_t cursor_ = 0;
  std::shared_ptr<const MailMessage> parsed_;
  bool parse_tried_ = false;
  std::string folder_name_;
  bool folder_name_read_ = false;
  // The bytes parsed last and their parse.
  std::string kept_raw_;
  std::shared_ptr<const MailMessage> kept_;
  // The bytes at window_pos_, read in one piece: a message's body blocks and
  // fields lie close together, and one read stands for the dozens of small
  // ones a walk of them asks. Dropped whenever the cursor is placed anew, so
  // that each open sees the file as it is then.
  static constexpr size_t kWindow = 32768;
  mutable std::unique_ptr<uint8_t[]> window_;
  mutable uint64_t window_pos_ = 0;
  mutable size_t window_size_ = 0;
};

}  // namespace kelm::mail
