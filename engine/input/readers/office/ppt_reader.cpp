#include "engine/input/readers/office/ppt_reader.h"

#include <cstdint>
#include <string>

#include "engine/core/code_pages/charset.h"
#include "engine/core/error.h"
#include "engine/core/files/storage.h"
#include "engine/input/byte_source.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "engine/input/readers/office/ole_compound_text.h"

namespace kelm {

namespace {

// PowerPoint 4 text run: ten signature bytes, each from its set, then 15
// bytes, the run's 16-bit length n and a 16-bit zero, then n bytes of text.
constexpr int kSignatureLength = 10;
constexpr int kSkipAfterSignature = 15;
constexpr int kBackAfterMiss = 18;

bool Signature_Allows(int position, uint8_t b) {
  switch (position) {
    case 0: return b == 0x0F || b == 0x0A || b == 0x12 || b == 0xFF;
    case 1:
      switch (b) {
        case 0x00: case 0x20: case 0x6E: case 0x6F: case 0x71: case 0x75: case 0x76: case 0x95: case 0x96:
        case 0xB7: case 0xBB: case 0xE0: case 0xE4:
          return true;
        default:
          return false;
      }
    case 2: return b == 0x00;
    case 3: return b == 0x01 || b == 0xFF;
    case 4: return b == 0x00 || b == 0xFF;
    case 5: return b == 0x4B || b == 0x64 || b == 0xFF || b == 0x55;
    case 6: return b == 0x00 || b == 0xFF;
    default: return b == 0x00;
  }
}

// PowerPoint 97 records: 16-bit version/instance (low four bits all set: a
// container), 16-bit type, 32-bit length.
constexpr size_t kRecordHeader = 8;
constexpr uint16_t kRecTextChars = 4000;   // 16-bit text
constexpr uint16_t kRecTextBytes = 4008;   // 8-bit text
constexpr uint16_t kRecCString = 4026;     // 16-bit text
constexpr uint16_t kRecUserEdit = 4085;
constexpr uint16_t kRecNotesTags = 5002;   // text inside is not the slides'
// "Current User": the offset of the current edit in the document stream.
constexpr size_t kCurrentEditOffset = 16;

TStgStorage Root_Storage() {
  ReaderState& r = Rdr();
  return r.ole_sub_storage ? r.ole_sub_storage : r.ole_storage;
}

bool Has_Stream(TStgStorage storage, const char* name) {
  TStgStream s = nullptr;
  Stg_Open_Stream(storage, s, ShortString(name));
  return Stg_Release_Pass(s, s != nullptr);
}

uint32_t Collect_Start(const OleBytes& document) {
  TStgStream user = nullptr;
  Stg_Open_Stream(Root_Storage(), user, ShortString("Current User"));
  if (!user) return 0;
  const OleBytes current = Ole_Read_Stream(user);
  Stg_Release(user);
  if (current.size() < kCurrentEditOffset + 4) return 0;
  const uint32_t edit = current.U32(kCurrentEditOffset);
  if (edit == 0) return 0;
  if (document.U16(uint64_t{edit} + 2) != kRecUserEdit) return 0;
  // After the type: the length, the last slide reference and the version
  // word; the fourth value is where the scan begins.
  return document.U32(uint64_t{edit} + 4 + 12);
}

}  // namespace

void Ppt_Text_Content_Next_Char() {
  ReaderState& r = Rdr();
  Rdr_Next_Byte();
  if (r.end_flag) {
    r.CurrentChar = kRcEnd;
    return;
  }
  const uint8_t c = r.CurrentChar;
  if (c == 13) {
    r.CurrentChar = r.SecondaryPosition ? kRcNothing : kRcParaEnd;
    r.SecondaryPosition = !r.SecondaryPosition;
  } else if (c < 13) {
    r.CurrentChar = ' ';
  } else {
    r.SecondaryPosition = 0;
  }
}

void Ppt_Next_Char() {
  ReaderState& r = Rdr();
  if (r.ExtraPosition < r.SecondaryPosition) {
    Rdr_Next_Byte();
    if (r.end_flag) {
      r.CurrentChar = kRcEnd;
      return;
    }
    ++r.ExtraPosition;
    const uint8_t c = r.CurrentChar;
    // A 26 in a run is a blank: the end code in mid-document would cut off
    // the runs after it.
    if (c == 0 || (c >= 32 && c <= 254)) r.CurrentChar = c;
    else if (c == 13 || c == 255) r.CurrentChar = kRcParaEnd;
    else if (c == 25) r.CurrentChar = '\'';
    else if (c == 29) r.CurrentChar = '"';
    else r.CurrentChar = ' ';
    return;
  }
  int matched = 0;
  for (;;) {
    Rdr_Next_Byte();
    if (r.end_flag) {
      r.CurrentChar = kRcEnd;
      return;
    }
    const uint8_t b = r.CurrentChar;
    if (Signature_Allows(matched, b)) {
      ++matched;
    } else {
      matched = Signature_Allows(0, b) ? 1 : 0;
    }
    if (matched < kSignatureLength) continue;
    matched = 0;
    for (int i = 0; i < kSkipAfterSignature && !r.end_flag; ++i) Rdr_Next_Byte();
    const uint16_t n = Rdr_Next_Word();
    const uint16_t zero = Rdr_Next_Word();
    if (r.end_flag) {
      r.CurrentChar = kRcEnd;
      return;
    }
    if (n > 0 && zero == 0) {
      r.SecondaryPosition = n;
      r.ExtraPosition = 0;
      r.CurrentChar = kRcParaEnd;
      return;
    }
    r.AbsolutePosition -= kBackAfterMiss;
    Rdr_Position(r.AbsolutePosition);
  }
}

bool Ppt_Collect_Text() {
  ReaderState& r = Rdr();
  const OleBytes document = Ole_Read_Stream(r.ole_stream);
  MemImage_Reset(r.image);
  MemImage_Set_Valid(r.image);
  CharsetConverter wide("UTF-16LE");
  uint64_t at = Collect_Start(document);
  uint16_t container = 0;
  std::string text;
  while (at + kRecordHeader <= document.size() && !Err_Flag()) {
    const uint16_t version = document.U16(at);
    const uint16_t type = document.U16(at + 2);
    const uint64_t length = document.U32(at + 4);
    at += kRecordHeader;
    if ((version & 0x0F) == 0x0F) {
      container = type;
      continue;
    }
    if (type == kRecTextChars || type == kRecTextBytes || type == kRecCString) {
      const std::string_view raw = document.Slice(at, length);
      text.clear();
      if (type == kRecTextBytes) {
        text.assign(raw);
      } else {
        wide.Convert(raw.substr(0, raw.size() & ~size_t{1}), &text);
      }
      if (container != kRecNotesTags) {
        for (char& c : text) {
          if (c == 11 || c == 26) c = ' ';
          else if (c == 10) c = 13;
        }
        MemImage_Append_String(r.image, text);
        MemImage_Push_Byte(r.image, kRcParaEnd);
      }
    }
    at += length;
  }
  r.AbsolutePosition = 0;
  return true;
}

bool Ppt_Open_Step() {
  ReaderState& r = Rdr();
  TStgStorage root = Root_Storage();
  if (!r.ole_stream || !root) {
    // A PowerPoint 4 file: its text runs are found in the whole file.
    r.ReaderProc = Ppt_Next_Char;
    Rdr_Position(0);
    return true;
  }
  if (Has_Stream(root, "Text_Content")) {
    r.ReaderProc = Ppt_Text_Content_Next_Char;
  } else if (Has_Stream(root, "PP40")) {
    r.ReaderProc = Ppt_Next_Char;
  } else {
    Ppt_Collect_Text();
    r.ReaderProc = MemImage_Next_Char;
    r.DocumentSize = r.image.length;
    r.AbsolutePosition = r.SecondaryPosition = r.ExtraPosition = 0;
    return true;
  }
  Rdr_Position(0);
  r.AbsolutePosition = 0;
  return true;
}

}  // namespace kelm
