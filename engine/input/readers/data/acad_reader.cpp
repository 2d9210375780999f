#include "engine/input/readers/data/acad_reader.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/code_pages/charset.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "platform/byte_order.h"
#include "platform/fs/file.h"

namespace kelm {

namespace {

// File header: the version (6 characters), 7 bytes, the preview position
// (32-bit), 2 bytes, the code page (16-bit), the locator count (32-bit),
// the locators, a 16-bit CRC and two 16-byte sentinels (the one after the
// header and the one that opens the header variables). Little-endian.
constexpr size_t kVersionLength = 6;
constexpr int64_t kPreviewAt = 13;
constexpr int64_t kCodePageAt = 19;
constexpr int64_t kLocatorCountAt = 21;
constexpr int64_t kLocatorsAt = 25;
// A locator: record number (8-bit), position and size (32-bit).
constexpr int64_t kLocatorBytes = 9;
constexpr int64_t kHeaderTailBytes = 2 + 16 + 16;
constexpr uint8_t kObjectMapRecord = 2;
const char* const kVersions[] = {"AC1012", "AC1013", "AC1014", "AC1015"};
// Objects of this version on are laid out the R15 way (compared with case).
const char kR15Version[] = "AC1015";

// Object map: sections of a 2-byte big-endian size s followed by s bytes,
// pairs of MC values (handle and file position, each added to a running
// value that starts at 0 in every section) and a 2-byte CRC as the last two
// of them; a section of size 2 (its CRC alone) ends the map.
constexpr size_t kMapSizeBytes = 2;
constexpr size_t kMapCrcBytes = 2;

// An object in the file: its MS size in bytes, then that many bytes of bit
// fields; the sizes inside are bounded as the format bounds them.
constexpr uint32_t kObjectMax = 8192;
constexpr uint32_t kEedMax = 8191;
constexpr uint32_t kGraphicsMax = 8195;
constexpr int kMsUnitsMax = 4;
constexpr int kHandleBytesMax = 8;

// Object types that carry text, and the kinds they give (R15 kinds follow
// the four R13 ones).
constexpr uint16_t kTypeText = 1;
constexpr uint16_t kTypeAttrib = 2;
constexpr uint16_t kTypeAttdef = 3;
constexpr uint16_t kTypeMtext = 44;
constexpr int kKindText = 1;
constexpr int kKindAttrib = 2;
constexpr int kKindAttdef = 3;
constexpr int kKindMtext = 4;
constexpr int kR15Kinds = 4;

// What "\P" (a paragraph of an MTEXT) becomes: a line end, so that the words
// on either side stay apart.
constexpr char kParagraph = 13;

struct Tsectionlocator {
  uint8_t record = 0;
  uint32_t position = 0;
  uint32_t size = 0;
};

struct TDWGHeader {
  char version[kVersionLength] = {};
  uint32_t preview_position = 0;
  uint16_t code_page = 0;
  std::vector<Tsectionlocator> locators;
  uint16_t crc = 0;
  bool r15 = false;
};

struct TDWGobjectseeker {
  uint64_t handle = 0;
  uint64_t position = 0;
};

// A kept object: its kind and its strings (text; value and tag; default
// value, tag and prompt).
struct TDWGtextobject {
  int kind = 0;
  int count = 0;
  std::string strings[3];
};

// A drawing file up to this size is read whole.
constexpr int64_t kReadWholeMax = int64_t{64} << 20;

std::atomic<int64_t> g_read_whole_max{kReadWholeMax};

// The drawing's bytes, from memory or from the open file. A file of up to
// 64 MB is read whole; reads of a larger one go through a window, so that the
// seekers' small reads, in file order, come from memory.
class Drawing {
 public:
  explicit Drawing(std::string_view bytes) : bytes_(bytes), size_(static_cast<int64_t>(bytes.size())) {}
  explicit Drawing(plat::File* file) : file_(file) {
    if (!file_ || file_->Size(&size_) != 0) {
      file_ = nullptr;
      size_ = 0;
    } else if (size_ <= g_read_whole_max.load()) {
      whole_.resize(static_cast<size_t>(size_));
      if (!Read_File(0, whole_.data(), whole_.size())) whole_.clear();
      bytes_ = whole_;
      size_ = static_cast<int64_t>(whole_.size());
      file_ = nullptr;
    }
  }

  int64_t size() const { return size_; }

  // Exactly n bytes at pos; false when the file ends before them or a read fails.
  bool Read(int64_t pos, void* out, size_t n) {
    if (pos < 0 || static_cast<int64_t>(n) > size_ || pos > size_ - static_cast<int64_t>(n)) return false;
    if (!file_) {
      std::memcpy(out, bytes_.data() + pos, n);
      return true;
    }
    if (n > kWindow) return Read_File(pos, out, n);
    if (window_at_ < 0 || pos < window_at_ || pos + static_cast<int64_t>(n) > window_at_ + window_length_) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(kWindow, size_ - pos));
      window_.resize(kWindow);
      window_at_ = -1;
      if (!Read_File(pos, window_.data(), want)) return false;
      window_at_ = pos;
      window_length_ = static_cast<int64_t>(want);
    }
    std::memcpy(out, window_.data() + (pos - window_at_), n);
    return true;
  }

 private:
  static constexpr size_t kWindow = 8 * 1024;

  bool Read_File(int64_t pos, void* out, size_t n) {
    size_t done = 0;
    return file_->ReadAt(pos, out, n, &done) == 0 && done == n;
  }

  plat::File* file_ = nullptr;
  std::string whole_;
  std::string_view bytes_;
  int64_t size_ = 0;
  std::string window_;
  int64_t window_at_ = -1;
  int64_t window_length_ = 0;
};

// The bit fields of one object, most significant bit of each byte first. A
// field that runs past the end reads as 0 and marks the object overrun.
class Bits {
 public:
  explicit Bits(std::string_view bytes)
      : p_(reinterpret_cast<const uint8_t*>(bytes.data())), end_(uint64_t{bytes.size()} * 8) {}

  bool overrun() const { return overrun_; }
  uint64_t left() const { return pos_ < end_ ? end_ - pos_ : 0; }

  unsigned B() {
    if (pos_ >= end_) {
      overrun_ = true;
      return 0;
    }
    const unsigned bit = (p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    return bit;
  }
  uint32_t Raw(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 1) | B();
    return v;
  }
  void Skip(uint64_t bits) {
    if (bits > left()) {
      overrun_ = true;
      pos_ = end_;
    } else {
      pos_ += bits;
    }
  }

  unsigned BB() { return Raw(2); }
  uint8_t RC() { return static_cast<uint8_t>(Raw(8)); }
  uint16_t RS() {
    const uint16_t lo = RC();
    return static_cast<uint16_t>(lo | (RC() << 8));
  }
  uint32_t RL() {
    const uint32_t lo = RS();
    return lo | (static_cast<uint32_t>(RS()) << 16);
  }
  void RD() { Skip(64); }
  uint16_t BS() {
    switch (BB()) {
      case 0: return RS();
      case 1: return RC();
      case 2: return 0;
      default: return 256;
    }
  }
  uint32_t BL() {
    switch (BB()) {
      case 0: return RL();
      case 1: return RC();
      default: return 0;
    }
  }
  void BD() {
    if (BB() == 0) RD();
  }
  // Only the bits it takes matter here, not the value against its default.
  void DD() {
    switch (BB()) {
      case 0: break;
      case 1: Skip(32); break;
      case 2: Skip(48); break;
      default: Skip(64); break;
    }
  }
  void BE() {
    if (B() == 0) {
      BD();
      BD();
      BD();
    }
  }
  void BT() {
    if (B() == 0) RD();
  }
  // A handle: code (must be 0), byte count (1 to 8), the bytes.
  bool H() {
    const uint32_t code = Raw(4);
    const uint32_t count = Raw(4);
    if (code != 0 || count == 0 || count > kHandleBytesMax) return false;
    Skip(uint64_t{count} * 8);
    return !overrun_;
  }
  // A TV field: its BS length, then the characters, decoded.
  std::string TV() {
    const uint16_t n = BS();
    if (uint64_t{n} * 8 > left()) {
      Skip(left() + 1);
      return {};
    }
    std::string chars(n, '\0');
    for (uint16_t i = 0; i < n; ++i) chars[i] = static_cast<char>(RC());
    return Acd_Read_Text(chars);
  }

 private:
  const uint8_t* p_;
  uint64_t end_;
  uint64_t pos_ = 0;
  bool overrun_ = false;
};

bool Same_Version(const char* a, const char* b, bool with_case) {
  for (size_t i = 0; i < kVersionLength; ++i) {
    char x = a[i], y = b[i];
    if (!with_case) {
      if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    }
    if (x != y) return false;
  }
  return true;
}

// The header up to the two sentinels, which are read but not checked (nor
// is the CRC). False for another version, a count of 0 or a short header.
bool Acd_Read_Header(Drawing& d, TDWGHeader* h) {
  uint8_t fixed[kLocatorsAt];
  if (!d.Read(0, fixed, sizeof fixed)) return false;
  std::memcpy(h->version, fixed, kVersionLength);
  bool known = false;
  for (const char* v : kVersions) known = known || Same_Version(h->version, v, false);
  if (!known) return false;
  h->r15 = Same_Version(h->version, kR15Version, true);
  h->preview_position = LoadLe32(fixed + kPreviewAt);
  h->code_page = LoadLe16(fixed + kCodePageAt);
  const uint32_t count = LoadLe32(fixed + kLocatorCountAt);
  // The locators and what follows them must lie in the file: a damaged
  // count allocates nothing.
  const int64_t locator_bytes = int64_t{count} * kLocatorBytes;
  if (count == 0 || kLocatorsAt + locator_bytes + kHeaderTailBytes > d.size()) return false;
  std::string bytes(static_cast<size_t>(locator_bytes + kHeaderTailBytes), '\0');
  if (!d.Read(kLocatorsAt, bytes.data(), bytes.size())) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  h->locators.resize(count);
  for (uint32_t i = 0; i < count; ++i, p += kLocatorBytes)
    h->locators[i] = {p[0], LoadLe32(p + 1), LoadLe32(p + 5)};
  h->crc = LoadLe16(p);
  return true;
}

// The object map section read whole (the last locator of record 2), cut to
// what the file holds; empty when there is none.
std::string Acd_Read_Object_Map(Drawing& d, const TDWGHeader& h) {
  for (auto it = h.locators.rbegin(); it != h.locators.rend(); ++it) {
    if (it->record != kObjectMapRecord) continue;
    if (it->position >= d.size()) return {};
    std::string map(static_cast<size_t>(std::min<int64_t>(it->size, d.size() - it->position)), '\0');
    if (!d.Read(it->position, map.data(), map.size())) return {};
    return map;
  }
  return {};
}

// A modular char: 7 bits a byte, low group first, the top bit saying that
// another byte follows; bit 6 of the last byte is the sign. False when the
// bytes run out first.
bool Mc(std::string_view s, size_t& at, uint64_t* value) {
  uint64_t v = 0;
  for (int shift = 0; at < s.size(); shift += 7) {
    const auto b = static_cast<uint8_t>(s[at++]);
    const bool last = (b & 0x80) == 0;
    const uint64_t group = last ? (b & 0x3F) : (b & 0x7F);
    if (shift < 64) v |= group << shift;
    if (last) {
      *value = (b & 0x40) ? uint64_t{0} - v : v;
      return true;
    }
  }
  return false;
}

// Calls `each` with every seeker of the map, in map order; returns how many.
template <class Each>
int64_t Walk_Object_Map(std::string_view map, Each&& each) {
  int64_t seekers = 0;
  size_t at = 0;
  while (at + kMapSizeBytes <= map.size()) {
    const size_t s = (static_cast<uint8_t>(map[at]) << 8) | static_cast<uint8_t>(map[at + 1]);
    if (s <= kMapCrcBytes) break;
    const size_t start = at + kMapSizeBytes;
    const std::string_view pairs = map.substr(start, std::min(s - kMapCrcBytes, map.size() - start));
    TDWGobjectseeker seeker;
    size_t p = 0;
    uint64_t handle = 0, position = 0;
    while (p < pairs.size() && Mc(pairs, p, &handle) && Mc(pairs, p, &position)) {
      seeker.handle += handle;
      seeker.position += position;
      ++seekers;
      if (!each(seeker)) return seekers;
    }
    at = start + s;
  }
  return seekers;
}

// An MS value at a position of the file: 15 bits a 16-bit unit, low first,
// the top bit saying that another follows. False past the end of the file or
// beyond four units.
bool Read_Ms(Drawing& d, int64_t position, uint32_t* value, int64_t* length) {
  uint64_t v = 0;
  for (int i = 0; i < kMsUnitsMax; ++i) {
    uint8_t unit[2];
    if (!d.Read(position + 2 * i, unit, 2)) return false;
    const uint16_t u = LoadLe16(unit);
    v |= uint64_t{u & 0x7FFFu} << (15 * i);
    if ((u & 0x8000) == 0) {
      *value = static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
      *length = 2 * (i + 1);
      return true;
    }
  }
  return false;
}

int Kind_Of_Type(uint16_t type) {
  switch (type) {
    case kTypeText: return kKindText;
    case kTypeAttrib: return kKindAttrib;
    case kTypeAttdef: return kKindAttdef;
    case kTypeMtext: return kKindMtext;
    default: return 0;
  }
}

uint16_t Type_Of_Kind(int kind) {
  switch (kind > kR15Kinds ? kind - kR15Kinds : kind) {
    case kKindText: return kTypeText;
    case kKindAttrib: return kTypeAttrib;
    case kKindAttdef: return kTypeAttdef;
    default: return kTypeMtext;
  }
}

// The kind of the object at a position (1-4 R13, 5-8 R15), 0 when it has no
// text: its type is the first field after its size.
int Acd_Object_Kind(Drawing& d, bool r15, int64_t position) {
  uint32_t size = 0;
  int64_t length = 0;
  uint8_t head[4];
  if (!Read_Ms(d, position, &size, &length) || !d.Read(position + length, head, sizeof head)) return 0;
  Bits b(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
  const int kind = Kind_Of_Type(b.BS());
  return kind == 0 ? 0 : kind + (r15 ? kR15Kinds : 0);
}

// The data every entity begins with, up to the kind's own fields.
bool Read_Common(Bits& b, bool r15, uint16_t type) {
  if (b.BS() != type) return false;
  if (r15) b.RL();
  if (!b.H()) return false;
  const uint16_t eed = b.BS();
  if (eed > kEedMax) return false;
  b.Skip(uint64_t{eed} * 8);
  if (b.B()) {
    const uint32_t graphics = b.RL();
    if (graphics < 1 || graphics > kGraphicsMax) return false;
    b.Skip(uint64_t{graphics} * 8);
  }
  if (r15) {
    b.BB();
    b.BL();
    b.B();
    b.BS();
    b.BD();
    b.BB();
    b.BB();
    b.BS();
    b.RC();
  } else {
    b.RL();
    b.BB();
    b.BL();
    b.B();
    b.B();
    b.BS();
    b.BD();
    b.BS();
  }
  return !b.overrun();
}

// TEXT, ATTRIB and ATTDEF up to their text value; R15 returns the data flags.
uint8_t Read_Text_Placement(Bits& b, bool r15) {
  if (!r15) {
    b.BD();
    b.RD();
    b.RD();
    b.RD();
    b.RD();
    for (int i = 0; i < 3 + 5; ++i) b.BD();
    return 0;
  }
  const uint8_t f = b.RC();
  if (!(f & 0x01)) b.RD();
  b.RD();
  b.RD();
  if (!(f & 0x02)) {
    b.DD();
    b.DD();
  }
  b.BE();
  b.BT();
  if (!(f & 0x04)) b.RD();
  if (!(f & 0x08)) b.RD();
  b.RD();
  if (!(f & 0x10)) b.RD();
  return f;
}

// The generation and the two alignments that follow the value of an
// attribute.
void Read_Attribute_Flags(Bits& b, bool r15, uint8_t f) {
  if (!r15 || !(f & 0x20)) b.BS();
  if (!r15 || !(f & 0x40)) b.BS();
  if (!r15 || !(f & 0x80)) b.BS();
}

bool Read_Strings(Bits& b, int kind, bool r15, TDWGtextobject* o) {
  if (kind == kKindMtext) {
    for (int i = 0; i < 9 + 2; ++i) b.BD();
    b.BS();
    b.BS();
    b.BD();
    b.BD();
    o->strings[o->count++] = b.TV();
    return !b.overrun() && !o->strings[0].empty();
  }
  const uint8_t f = Read_Text_Placement(b, r15);
  o->strings[o->count++] = b.TV();
  if (kind == kKindText) return !b.overrun() && !o->strings[0].empty();
  Read_Attribute_Flags(b, r15, f);
  o->strings[o->count++] = b.TV();
  if (kind == kKindAttdef) {
    b.BS();
    b.RC();
    o->strings[o->count++] = b.TV();
  }
  return !b.overrun();
}

// Reads the object of a kind at a position, adding the bytes it read to
// `*read`; false when it is not kept (its type is not the kind's, a size is
// out of range, a field runs past its end, a TEXT or MTEXT without text).
bool Read_Object(Drawing& d, int64_t position, int kind, TDWGtextobject* o, int64_t* read) {
  uint32_t size = 0;
  int64_t length = 0;
  if (!Read_Ms(d, position, &size, &length)) return false;
  *read += length;
  if (size < 1 || size > kObjectMax) return false;
  *read += size;
  std::string bytes(size, '\0');
  if (!d.Read(position + length, bytes.data(), size)) return false;
  const bool r15 = kind > kR15Kinds;
  Bits b(bytes);
  if (!Read_Common(b, r15, Type_Of_Kind(kind))) return false;
  o->kind = kind;
  return Read_Strings(b, r15 ? kind - kR15Kinds : kind, r15, o);
}

// One object's line: a line end before every object but the first; its
// strings separated by a blank, which follows only a string that is not
// empty; each string ends with a 0 byte (which reads as nothing).
void Acd_Write_Objects(const TDWGtextobject& o, bool first, std::string* out) {
  if (!first) out->push_back(13);
  bool blank = false;
  for (int k = 0; k < o.count; ++k) {
    if (blank) out->push_back(' ');
    *out += o.strings[k];
    out->push_back('\0');
    blank = !o.strings[k].empty();
  }
}

// Every text object that the map's seekers lead to, written in map order as
// it is read; false when the map has no seeker. A damaged map may repeat an
// object or point into one: an object is read once (two objects of a sound
// drawing begin at least 8 bytes apart), and the reading stops once the
// objects read come to twice the file or the text would outgrow it, so that
// work and text stay within the file's measure.
bool Acd_Collect_Objects(Drawing& d, const TDWGHeader& h, std::string_view map, std::string* out) {
  constexpr int kCellShift = 3;
  std::vector<uint8_t> seen(static_cast<size_t>((d.size() >> (kCellShift + 3)) + 1));
  const int64_t read_budget = 2 * d.size() + kObjectMax;
  int64_t read = 0;
  std::string line;
  bool first = true;
  const int64_t seekers = Walk_Object_Map(map, [&](const TDWGobjectseeker& s) {
    if (s.position >= static_cast<uint64_t>(d.size())) return true;
    const auto position = static_cast<int64_t>(s.position);
    const int kind = Acd_Object_Kind(d, h.r15, position);
    if (kind == 0) return true;
    const uint64_t cell = s.position >> kCellShift;
    uint8_t& mark = seen[cell >> 3];
    if (mark & (1u << (cell & 7))) return true;
    mark = static_cast<uint8_t>(mark | (1u << (cell & 7)));
    TDWGtextobject o;
    if (Read_Object(d, position, kind, &o, &read)) {
      line.clear();
      Acd_Write_Objects(o, first, &line);
      if (static_cast<int64_t>(out->size() + line.size()) > d.size()) return false;
      *out += line;
      first = false;
    }
    return read <= read_budget;
  });
  return seekers > 0;
}

bool Convert_Drawing(Drawing& d, std::string* text) {
  TDWGHeader h;
  if (!Acd_Read_Header(d, &h)) return false;
  const std::string map = Acd_Read_Object_Map(d, h);
  return Acd_Collect_Objects(d, h, map, text);
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

int Hex_Value(std::string_view s) {
  int v = 0;
  for (char c : s) {
    const char u = Upper(c);
    if (c >= '0' && c <= '9') v = v * 16 + (c - '0');
    else if (u >= 'A' && u <= 'F') v = v * 16 + (u - 'A' + 10);
    else return -1;
  }
  return v;
}

// A character of the text: reader codes below 32 (a 26 would end the
// document, a 12 break the page) become blanks, tab and line end aside.
void Put(std::string* out, char c) {
  const auto b = static_cast<uint8_t>(c);
  out->push_back(b < 32 && b != 9 && b != 13 ? ' ' : c);
}

// A "\U+" character in the engine's code page; false when it has none.
bool Put_Unicode(std::unique_ptr<CharsetConverter>& wide, int cp, std::string* out) {
  if (cp == 0) return false;
  if (cp < 0x80) {
    Put(out, static_cast<char>(cp));
    return true;
  }
  if (!wide) wide = std::make_unique<CharsetConverter>("UTF-16LE");
  const char units[2] = {static_cast<char>(cp & 0xFF), static_cast<char>(cp >> 8)};
  std::string ansi;
  wide->Convert(std::string_view(units, 2), &ansi);
  if (ansi.empty() || ansi == "?") return false;
  for (char c : ansi) Put(out, c);
  return true;
}

}  // namespace

std::string Acd_Read_Text(std::string_view chars) {
  const std::string_view s = chars.substr(0, chars.find('\0'));
  std::string out;
  std::unique_ptr<CharsetConverter> wide;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (c == '%') {
      if (i + 1 < n && s[i + 1] == '%') {
        if (i + 2 == n) {
          out += "%%";
          i += 2;
          continue;
        }
        switch (Upper(s[i + 2])) {
          case 'D': out += '\xB0'; break;
          case 'P': out += '\xB1'; break;
          case 'C': out += '\xF8'; break;
          case '%': out += '%'; break;
          default:
            out += "%%";
            Put(&out, s[i + 2]);
            break;
        }
        i += 3;
      } else {
        out += '%';
        if (i + 1 < n) Put(&out, s[i + 1]);
        i += 2;
      }
      continue;
    }
    if (c != '\\') {
      Put(&out, c);
      ++i;
      continue;
    }
    if (i + 1 == n) break;
    const char code = Upper(s[i + 1]);
    i += 2;
    switch (code) {
      case 'P': out += kParagraph; break;
      case '\\': out += '\\'; break;
      case 'U':
        // "\U+xxxx": a character; four characters that do not make one are
        // taken as they are.
        if (i + 5 <= n && s[i] == '+') {
          const std::string_view hex = s.substr(i + 1, 4);
          const int cp = Hex_Value(hex);
          if (cp < 0 || !Put_Unicode(wide, cp, &out))
            for (char h : hex) Put(&out, h);
          i += 5;
        }
        break;
      case 'M':
        // "\M+nxxxx": the two bytes of a double-byte character.
        if (i + 6 <= n && s[i] == '+') {
          const int v = s[i + 1] >= '0' && s[i + 1] <= '9' ? Hex_Value(s.substr(i + 2, 4)) : -1;
          if (v > 0) {
            Put(&out, static_cast<char>(v >> 8));
            Put(&out, static_cast<char>(v & 0xFF));
          } else {
            for (char h : s.substr(i + 1, 5)) Put(&out, h);
          }
          i += 6;
        }
        break;
      case 'A': case 'C': case 'F': case 'H': case 'Q': case 'T': case 'W': {
        // A parameter up to its ";": dropped; one the text cuts short is
        // kept as text.
        const size_t end = s.find(';', i);
        if (end == std::string_view::npos) {
          for (; i < n; ++i) Put(&out, s[i]);
        } else {
          i = end + 1;
        }
        break;
      }
      default:
        // "\L", "\O", "\S", "\{", "\~" and codes not known give nothing.
        break;
    }
  }
  return out;
}

void Acd_Set_Read_Whole_Max(int64_t bytes) { g_read_whole_max = bytes < 0 ? kReadWholeMax : bytes; }

bool Acd_Convert_Bytes(std::string_view drawing, std::string* text) {
  Drawing d(drawing);
  text->clear();
  return Convert_Drawing(d, text);
}

bool Acd_Convert() {
  ReaderState& r = Rdr();
  Drawing d(r.file);
  std::string text;
  if (!r.file || !Convert_Drawing(d, &text)) return false;
  MemImage_Reset(r.image);
  MemImage_Append_String(r.image, text);
  MemImage_Set_Valid(r.image);
  r.AbsolutePosition = 0;
  return true;
}

}  // namespace kelm
