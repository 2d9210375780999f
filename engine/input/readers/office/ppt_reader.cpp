#include "engine/input/readers/office/ppt_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
constexpr uint16_t kRecPersistDirectory = 6002;
constexpr uint16_t kRecNotesTags = 5002;   // text inside is not the slides'
constexpr uint16_t kRecThemeZip = 1064;    // a ZIP archive, not records
// "Current User": the offset of the current edit in the document stream.
constexpr size_t kCurrentEditOffset = 16;
// User edit: after its header, the last slide reference, the version word,
// then the offsets of the previous edit and of this edit's persist directory.
constexpr size_t kEditLastEdit = kRecordHeader + 8;
constexpr size_t kEditDirectory = kRecordHeader + 12;
constexpr size_t kMaxEdits = 65536;

TStgStorage Root_Storage() {
  ReaderState& r = Rdr();
  return r.ole_sub_storage ? r.ole_sub_storage : r.ole_storage;
}

bool Has_Stream(TStgStorage storage, const char* name) {
  TStgStream s = nullptr;
  Stg_Open_Stream(storage, s, ShortString(name));
  return Stg_Release_Pass(s, s != nullptr);
}

// Each save after the first appends the records it changed, a persist
// directory (entries of a 20-bit first persist id and a 12-bit count, then
// that many record offsets) and a user edit pointing back at the previous
// edit. The newest edit naming a persist id holds its current record; the
// offsets older edits gave the same id are records since replaced.
std::unordered_set<uint64_t> Replaced_Records(const OleBytes& document) {
  std::unordered_set<uint64_t> replaced;
  TStgStream user = nullptr;
  Stg_Open_Stream(Root_Storage(), user, ShortString("Current User"));
  if (!user) return replaced;
  const OleBytes current = Ole_Read_Stream(user);
  Stg_Release(user);
  if (current.size() < kCurrentEditOffset + 4) return replaced;
  std::unordered_map<uint32_t, uint64_t> newest;
  std::unordered_set<uint64_t> edits;
  // Directories of a sound file never overlap: a chain that would read more
  // words than the stream holds loops or is forged, and ends there.
  uint64_t budget = document.size() / 4;
  uint64_t edit = current.U32(kCurrentEditOffset);
  while (edit != 0 && edits.size() < kMaxEdits && edits.insert(edit).second &&
         edit + kEditDirectory + 4 <= document.size() && document.U16(edit + 2) == kRecUserEdit) {
    const uint64_t directory = document.U32(edit + kEditDirectory);
    if (document.U16(directory + 2) == kRecPersistDirectory) {
      const uint64_t end = std::min<uint64_t>(directory + kRecordHeader + document.U32(directory + 4), document.size());
      for (uint64_t at = directory + kRecordHeader; at + 4 <= end && budget > 0; --budget) {
        const uint32_t entry = document.U32(at);
        const uint32_t first = entry & 0xFFFFF;
        at += 4;
        for (uint32_t i = 0; i < (entry >> 20) && at + 4 <= end && budget > 0; ++i, at += 4, --budget) {
          const uint64_t offset = document.U32(at);
          const auto [kept, fresh] = newest.emplace(first + i, offset);
          if (!fresh && kept->second != offset) replaced.insert(offset);
        }
      }
    }
    edit = document.U32(edit + kEditLastEdit);
  }
  for (const auto& [id, offset] : newest) replaced.erase(offset);
  return replaced;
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
  const std::unordered_set<uint64_t> replaced = Replaced_Records(document);
  // The containers the scan is inside: where each ends, and its type.
  struct Open {
    uint64_t end;
    uint16_t type;
  };
  std::vector<Open> open{{document.size(), 0}};
  uint64_t at = 0;
  std::string text;
  while (!Err_Flag()) {
    const uint64_t end = open.back().end;
    if (at + kRecordHeader > end) {
      if (open.size() == 1) break;
      at = end;
      open.pop_back();
      continue;
    }
    const uint16_t version = document.U16(at);
    const uint16_t type = document.U16(at + 2);
    const uint64_t length = document.U32(at + 4);
    const uint64_t body = at + kRecordHeader;
    if ((open.size() == 1 && replaced.count(at)) || type == kRecThemeZip) {
      at = body + length;
      continue;
    }
    if ((version & 0x0F) == 0x0F) {
      open.push_back({std::min(body + length, end), type});
      at = body;
      continue;
    }
    // A record longer than its container cannot say where the next one
    // starts: the scan goes on after the container.
    at = body + length > end ? end : body + length;
    if (type != kRecTextChars && type != kRecTextBytes && type != kRecCString) continue;
    if (open.back().type == kRecNotesTags) continue;
    const std::string_view raw = document.Slice(body, at - body);
    text.clear();
    if (type == kRecTextBytes) {
      text.assign(raw);
    } else {
      wide.Convert(raw.substr(0, raw.size() & ~size_t{1}), &text);
    }
    for (char& c : text) {
      if (c == 11 || c == 26) c = ' ';
      else if (c == 10) c = 13;
    }
    MemImage_Append_String(r.image, text);
    MemImage_Push_Byte(r.image, kRcParaEnd);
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
