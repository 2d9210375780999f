#include "engine/input/readers/data/dbase_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/instance_state.h"
#include "engine/core/strings/string_utils.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "platform/byte_order.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

// Table file: a 32-byte header (0 version, 8 header length, 10 record length,
// little-endian), 32-byte field descriptors ended by a byte 13 (0 name of 11
// bytes, zero-terminated inside them; 11 type, "M" for memo; 16 length; 17
// decimal count), then the records from the header length on, each of the
// record length: byte 0 " " live or "*" deleted, then the fields in
// descriptor order. A byte 26 stands where the next record would start.
constexpr int kHeaderBytes = 32;
constexpr int kHdrVersion = 0;
constexpr int kHdrHeaderLength = 8;
constexpr int kHdrRecordLength = 10;
constexpr int kFieldBytes = 32;
constexpr int kFldName = 0;
constexpr int kFldNameBytes = 11;
constexpr int kFldType = 11;
constexpr int kFldLength = 16;
constexpr int kFldDecimals = 17;
constexpr uint8_t kFieldsEnd = 13;
constexpr uint8_t kTableEnd = 26;
constexpr uint8_t kVersionFoxPro = 0xF5;
constexpr uint8_t kVersionMemoBit = 0x08;  // dBASE IV memo blocks

// Memo file: the table's name with ".DBT" (dBASE) or ".FPT" (FoxPro). A memo
// field holds its block number as 10 characters of text. dBASE III: the text
// of block b starts at b x 512 and ends at its first byte 26. dBASE IV: at
// b x 512 a header whose bytes 4-7 hold the length (little-endian), the text
// after its 8 bytes. FoxPro: the file's header gives the block size (bytes 6-7,
// big-endian; 64 when 0), at b x size a header whose bytes 4-7 hold the length
// (big-endian), the text after its 8 bytes.
constexpr int64_t kDbtBlock = 512;
constexpr int64_t kFptDefaultBlock = 64;
constexpr int kMemoHeaderBytes = 8;
constexpr int kMemoNumberChars = 10;

constexpr int kMaxFields = 128;
constexpr int64_t kDescriptorArea = kFieldBytes * (kMaxFields + 2) + 1;
constexpr int kMaxMemos = 10;
constexpr int kTitleMax = 20;
constexpr int kLabelWidth = 13;
// A record document's text, memos included, is cut here: ten memo fields may
// all name one huge block.
constexpr size_t kRecordTextMax = size_t{64} << 20;
// Names: the table path and the record (and memo) are never cut; the title
// is cut to what the name can still hold.
constexpr size_t kNameMax = 250;

struct DbfField {
  ShortString name;
  ShortString label;  // name, ":" and blanks to 13 characters
  char type = 'C';
  uint8_t length = 0;
  uint8_t decimals = 0;
  int offset = 0;  // in the record; the deletion byte is 0
  int memo = 0;    // 1-based index in the memo table; 0 for other fields
};

struct DbfMemo {
  ShortString name;
  int offset = 0;
  int length = 0;
  uint32_t block = 0;  // of the current record; 0 when empty
};

struct DbfTable {
  plat::File table;
  plat::File memo_file;
  bool has_memo_file = false;
  int64_t table_size = 0;
  int64_t memo_size = 0;
  int64_t memo_block = kDbtBlock;
  ShortString path;
  uint16_t header_length = 0;
  uint16_t record_length = 0;
  bool foxpro = false;
  bool dbase4 = false;
  bool record_mode = false;
  std::vector<DbfField> fields;
  std::vector<DbfMemo> memos;
  int title_offset = 0;  // 0: no title field
  int title_length = 0;
  ShortString title;
  int lock_offset = 0;  // 0: no lock field
  std::vector<uint8_t> record;
  int32_t record_number = 0;
  int current_memo = 0;
  uint32_t last_memo_length = 0;
};

// Shared, so that a state set copied for a reader apart never closes the
// table of the set it came from: it lets go of its own reference only.
struct DbfState {
  std::shared_ptr<DbfTable> table;
};
DbfState& St() { return State<DbfState>(); }

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool Read_At(plat::File& f, int64_t pos, void* buf, size_t count) {
  size_t done = 0;
  return f.ReadAt(pos, buf, count, &done) == 0 && done == count;
}

char Upper_Ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool Same_Name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper_Ascii(a[i]) != Upper_Ascii(b[i])) return false;
  return true;
}

// The memo file beside the table: its path up to the last "." of its name.
ShortString Memo_Path(std::string_view table, bool foxpro) {
  const size_t slash = table.find_last_of('\\');
  const size_t dot = table.rfind('.');
  std::string base(table);
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) base.resize(dot);
  base += foxpro ? ".FPT" : ".DBT";
  return ShortString(base);
}

// The block number in a memo field's characters: trimmed, decimal; 0 when
// it is not a number or does not fit.
uint32_t Block_Number(const uint8_t* p, int length) {
  const ShortString text = Str_Trim(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(length)));
  if (text.empty()) return 0;
  uint64_t v = 0;
  for (char c : text.view()) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(v);
}

int16_t Open_Table(DbfTable& t, const ShortString& path, uint16_t options, std::string_view title_field) {
  t.record_mode = (options & kOptFullRec) != 0;
  t.path = path;
  t.record_number = 0;
  plat::FileOptions o;
  o.access = plat::FileAccess::kRead;
  o.share = plat::FileShare::kDenyNone;
  if (t.table.Open(path.view(), o) != 0) return kDbfCannotOpen;
  if (t.table.Size(&t.table_size) != 0) return kDbfCannotOpen;
  uint8_t h[kHeaderBytes];
  if (!Read_At(t.table, 0, h, sizeof h)) return kDbfShortHeader;
  const uint8_t version = h[kHdrVersion];
  t.foxpro = version == kVersionFoxPro;
  t.dbase4 = !t.foxpro && (version & kVersionMemoBit) != 0;
  const uint8_t base = static_cast<uint8_t>(version & ~kVersionMemoBit);
  if (!t.foxpro && base != 0x03 && base != 0x83) return kDbfBadVersion;
  t.header_length = LoadLe16(h + kHdrHeaderLength);
  t.record_length = LoadLe16(h + kHdrRecordLength);
  // A record holds at least its deletion byte; the records start inside the file.
  if (t.header_length < kHeaderBytes || t.record_length < 1) return kDbfShortHeader;

  int64_t pos = kHeaderBytes;
  int offset = 1;
  bool title_named = false;
  const bool want_title = (options & kOptIdent) != 0;
  // The descriptors are read in one piece (every record document opens its
  // table again); any beyond it one by one.
  std::vector<uint8_t> area(static_cast<size_t>(std::clamp<int64_t>(t.table_size - pos, 0, kDescriptorArea)));
  size_t got = 0;
  if (t.table.ReadAt(pos, area.data(), area.size(), &got) != 0) got = 0;
  const auto descriptor = [&](uint8_t* d, size_t count) {
    const int64_t in_area = pos - kHeaderBytes;
    if (in_area + static_cast<int64_t>(count) <= static_cast<int64_t>(got)) {
      std::memcpy(d, area.data() + in_area, count);
      return true;
    }
    return Read_At(t.table, pos, d, count);
  };
  while (static_cast<int>(t.fields.size()) < kMaxFields) {
    uint8_t d[kFieldBytes];
    if (!descriptor(d, 1)) return kDbfShortField;
    if (d[0] == kFieldsEnd) break;
    if (!descriptor(d, sizeof d)) return kDbfShortField;
    pos += kFieldBytes;
    const char* raw = reinterpret_cast<const char*>(d + kFldName);
    const size_t name_length = strnlen(raw, kFldNameBytes);
    const std::string name(raw, name_length);
    const uint8_t length = d[kFldLength];
    // The descriptors must fit the record they describe.
    if (offset + length > t.record_length) return kDbfShortField;
    if (name == "_DBASELOCK" || name == "DBASELOCK") {
      t.lock_offset = length >= 2 ? offset : 0;
      offset += length;
      continue;
    }
    DbfField f;
    f.name = ShortString(name);
    f.label = Str_Pad_Right(std::string(name) + ":", std::max<int>(kLabelWidth, static_cast<int>(name.size()) + 1));
    f.type = static_cast<char>(d[kFldType]);
    f.length = length;
    f.decimals = d[kFldDecimals];
    f.offset = offset;
    if (f.type == 'M' && static_cast<int>(t.memos.size()) < kMaxMemos) {
      t.memos.push_back({f.name, offset, length, 0});
      f.memo = static_cast<int>(t.memos.size());
    }
    if (want_title && f.type != 'M' && !title_named) {
      const bool named = !title_field.empty() && Same_Name(name, title_field);
      if (named || t.title_offset == 0) {
        t.title_offset = offset;
        t.title_length = std::min<int>(length, kTitleMax);
        title_named = named;
      }
    }
    t.fields.push_back(f);
    offset += length;
  }
  if (t.header_length > t.table_size) return kDbfShortHeader;
  if (version != 0x03) {
    const ShortString memo = Memo_Path(path.view(), t.foxpro);
    if (t.memo_file.Open(memo.view(), o) != 0 || t.memo_file.Size(&t.memo_size) != 0) return kDbfNoMemoFile;
    t.has_memo_file = true;
    if (t.foxpro) {
      uint8_t mh[8];
      t.memo_block = kFptDefaultBlock;
      if (Read_At(t.memo_file, 0, mh, sizeof mh)) {
        const int size = (mh[6] << 8) | mh[7];
        if (size > 0) t.memo_block = size;
      }
    }
  }
  t.record.assign(t.record_length, 0);
  return kDbfOk;
}

// Reads the record at the table's current record number.
bool Read_Record(DbfTable& t) {
  const int64_t at = int64_t{t.header_length} + (int64_t{t.record_number} - 1) * t.record_length;
  if (t.record_number < 1 || at + t.record_length > t.table_size) return false;
  if (!Read_At(t.table, at, t.record.data(), t.record.size())) return false;
  if (t.record[0] == kTableEnd) return false;
  t.title.clear();
  // The title goes into document names: control bytes are blanks there.
  for (int i = 0; t.title_offset > 0 && i < t.title_length; ++i) {
    const uint8_t c = t.record[static_cast<size_t>(t.title_offset + i)];
    Str_Append_Char(t.title, c < 32 ? ' ' : static_cast<char>(c));
  }
  for (DbfMemo& m : t.memos)
    m.block = Block_Number(t.record.data() + m.offset, std::min(m.length, kMemoNumberChars));
  return true;
}

// Where the memo of `block` starts and how long it may be (the rest of the
// file for dBASE III memos); false when the block lies outside the file.
bool Memo_Extent(DbfTable& t, uint32_t block, int64_t* start, int64_t* length) {
  if (!t.has_memo_file || block == 0) return false;
  const int64_t size = t.foxpro ? t.memo_block : kDbtBlock;
  const int64_t at = int64_t{block} * size;
  if (at >= t.memo_size) return false;
  if (!t.foxpro && !t.dbase4) {
    *start = at;
    *length = t.memo_size - at;
    return true;
  }
  uint8_t h[kMemoHeaderBytes];
  if (!Read_At(t.memo_file, at, h, sizeof h)) return false;
  const uint32_t declared = t.foxpro ? Be32(h + 4) : LoadLe32(h + 4);
  *start = at + kMemoHeaderBytes;
  *length = std::min<int64_t>(declared, t.memo_size - *start);
  return true;
}

// Appends memo text mapped for the reader: 13 a paragraph end, 141 nothing,
// other bytes below 32 a blank; a dBASE III memo ends at its byte 26.
void Append_Memo(DbfTable& t, uint32_t block, std::string& out) {
  int64_t start = 0, length = 0;
  if (!Memo_Extent(t, block, &start, &length)) return;
  const bool to_eof_mark = !t.foxpro && !t.dbase4;
  if (!to_eof_mark) t.last_memo_length = static_cast<uint32_t>(length);
  uint8_t buf[4096];
  while (length > 0 && out.size() < kRecordTextMax) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(length, sizeof buf));
    size_t done = 0;
    if (t.memo_file.ReadAt(start, buf, want, &done) != 0 || done == 0) return;
    for (size_t i = 0; i < done; ++i) {
      const uint8_t c = buf[i];
      if (c == kTableEnd && to_eof_mark) return;
      if (c == 141) continue;
      out += static_cast<char>(c == 13 ? kRcParaEnd : (c < 32 ? ' ' : c));
    }
    start += static_cast<int64_t>(done);
    length -= static_cast<int64_t>(done);
  }
}

// A field's value as text: its bytes, with control bytes (which would read as
// reader codes, a 26 ending the record) as blanks and zero bytes left out.
void Append_Value(const DbfTable& t, const DbfField& f, std::string& out) {
  for (int i = 0; i < f.length; ++i) {
    const uint8_t c = t.record[static_cast<size_t>(f.offset + i)];
    if (c == 0) continue;
    out += static_cast<char>(c < 32 ? ' ' : c);
  }
}

// The whole text of the current record document.
std::string Record_Text(DbfTable& t) {
  std::string out;
  if (!t.record_mode) {
    Append_Memo(t, t.memos[static_cast<size_t>(t.current_memo - 1)].block, out);
    return out;
  }
  for (size_t i = 0; i < t.fields.size(); ++i) {
    const DbfField& f = t.fields[i];
    out += f.label.view();
    if (f.memo > 0) {
      const uint32_t block = t.memos[static_cast<size_t>(f.memo - 1)].block;
      if (block != 0) Append_Memo(t, block, out);
    } else {
      Append_Value(t, f, out);
    }
    if (i + 1 < t.fields.size()) out += static_cast<char>(kRcParaEnd);
    if (out.size() >= kRecordTextMax) break;
  }
  return out;
}

// The table path of a record name: up to the first blank after a "." whose
// text before it names a file (the first such blank when none does, as a
// folder like "v1.2 data" holds a "." and a blank of its own).
size_t Table_Path_End(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::string_view::npos;
  const size_t first = name.find(' ', dot);
  for (size_t at = first; at != std::string_view::npos; at = name.find(' ', at + 1)) {
    if (name[at - 1] == ' ') continue;
    if (plat::FileExists(name.substr(0, at))) return at;
  }
  return first;
}

bool Parse_Decimal(std::string_view text, int32_t* value) {
  const ShortString t = Str_Trim(text);
  if (t.empty()) return false;
  int64_t v = 0;
  for (char c : t.view()) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

bool Open_Record(const ShortString& name) {
  ReaderState& r = Rdr();
  const std::string_view n = name.view();
  const size_t end = Table_Path_End(n);
  if (end == std::string_view::npos) return false;
  if (Dbf_Open_Table(ShortString(n.substr(0, end)), r.Options) != kDbfOk) return false;
  DbfTable& t = *St().table;
  r.DocumentPath = name;
  std::string_view rest = n.substr(end);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const size_t blank = rest.find(' ');
  if (blank == std::string_view::npos && !t.record_mode) return false;
  int32_t number = 0;
  if (!Parse_Decimal(rest.substr(0, blank), &number)) return false;
  if (!Dbf_Seek_Record(number) || t.record[0] != ' ') return false;
  if (t.record_mode) return true;
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const std::string_view memo = rest.substr(0, rest.find(' '));
  for (size_t i = 0; i < t.memos.size(); ++i)
    if (t.memos[i].name.view() == memo) {
      t.current_memo = static_cast<int>(i) + 1;
      Dbf_Memo_Open_Block(t.memos[i].block);
      return true;
    }
  return false;
}

// The open step of a record document (the table was opened by
// Dbf_Open_Record): its text into the memory image, the table let go.
bool Dbf_Open_Step() {
  ReaderState& r = Rdr();
  const std::shared_ptr<DbfTable> t = St().table;
  if (!t) return false;
  r.DocumentTimeStamp = Dbf_Record_Time_Stamp(0);
  const std::string text = Record_Text(*t);
  MemImage_Reset(r.image);
  MemImage_Append_String(r.image, text);
  MemImage_Set_Valid(r.image);
  r.DocumentSize = r.image.length;
  r.AbsolutePosition = r.SecondaryPosition = r.ExtraPosition = 0;
  Dbf_Close_Table();
  return true;
}

}  // namespace

int16_t Dbf_Open_Table(const ShortString& path, uint16_t options, std::string_view title_field) {
  Dbf_Close_Table();
  auto t = std::make_shared<DbfTable>();
  const int16_t result = Open_Table(*t, path, options, title_field);
  if (result == kDbfOk) St().table = std::move(t);
  return result;
}

void Dbf_Close_Table() { St().table.reset(); }

ShortString Dbf_Table_Path() {
  const DbfTable* t = St().table.get();
  return t ? t->path : ShortString();
}

int Dbf_Memo_Count() {
  const DbfTable* t = St().table.get();
  return t ? static_cast<int>(t->memos.size()) : 0;
}

bool Dbf_Read_Next_Record(bool skip_deleted) {
  DbfTable* t = St().table.get();
  if (!t) return false;
  for (;;) {
    if (t->record_number == INT32_MAX) return false;
    ++t->record_number;
    if (!Read_Record(*t)) return false;
    if (!skip_deleted || t->record[0] == ' ') return true;
  }
}

bool Dbf_Seek_Record(int32_t record) {
  DbfTable* t = St().table.get();
  if (!t) return false;
  t->record_number = record;
  return Read_Record(*t);
}

ShortString Dbf_Record_Name(int field) {
  const DbfTable* t = St().table.get();
  if (!t || field < 0 || field > static_cast<int>(t->memos.size())) return {};
  if (field > 0 && t->memos[static_cast<size_t>(field - 1)].block == 0) return {};
  std::string name(t->path.view());
  name += ' ';
  name += Str_Pad_Left(std::to_string(t->record_number), 6).view();
  if (!t->record_mode && field > 0) {
    name += ' ';
    name += t->memos[static_cast<size_t>(field - 1)].name.view();
  }
  if (name.size() + 1 > kNameMax) return {};
  name += ' ';
  name += Str_Upper(t->title.view()).view();
  if (name.size() > kNameMax) name.resize(kNameMax);
  return ShortString(name);
}

int32_t Dbf_Record_Time_Stamp(int field) {
  DbfTable* t = St().table.get();
  if (!t) return 0;
  if (t->lock_offset > 0) return LoadLe16(t->record.data() + t->lock_offset);
  if (t->record_mode) {
    uint32_t stamp = 0;
    return t->table.GetDosTime(&stamp) == 0 ? static_cast<int32_t>(stamp) : 0;
  }
  if (field == 0) field = t->current_memo;
  if (field < 1 || field > static_cast<int>(t->memos.size())) return 0;
  const uint32_t block = t->memos[static_cast<size_t>(field - 1)].block;
  if (!t->foxpro && !t->dbase4) return static_cast<int32_t>(block);
  const int64_t length = Dbf_Memo_Open_Block(block);
  return static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length);
}

int64_t Dbf_Memo_Open_Block(uint32_t block) {
  DbfTable* t = St().table.get();
  int64_t start = 0, length = 0;
  if (!t || !Memo_Extent(*t, block, &start, &length)) return 0;
  if (t->foxpro || t->dbase4) t->last_memo_length = static_cast<uint32_t>(length);
  return length;
}

bool Dbf_Open_Record(const ShortString& name) {
  const bool ok = Open_Record(name);
  if (!ok) Dbf_Close_Table();
  return ok;
}

const FormatReaderEntry& Dbf_Reader_Entry() {
  static const FormatReaderEntry kEntry{MemImage_Next_Char, Dbf_Open_Step, 1, nullptr, Dbf_Close_Table};
  return kEntry;
}

}  // namespace kelm
