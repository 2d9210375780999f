#include "engine/input/readers/wordproc/wordperfect6_reader.h"

#include <algorithm>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/input/input_settings.h"
#include "engine/input/line_layer.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "engine/input/readers/wordproc/wordperfect_charsets.h"
#include "engine/input/readers/wordproc/wp_stream.h"

namespace kelm {

namespace {

// Positions: AbsolutePosition the byte position (-1 while the summary is
// yielded); SecondaryPosition the index of the next summary character, or
// while a packet is shown the position to return to after it (0 in the main
// text); ExtraPosition the bytes of the shown packet still to come (low
// half) and the hidden-text flag (high half).
constexpr int kDocumentAreaPointer = 4;  // 32-bit
constexpr int kIndexAreaStart = 14;      // 16-bit, at least kMinIndexArea
constexpr int kMinIndexArea = 16;
constexpr int kIndexEntryBytes = 14;
constexpr int kPacketSummary = 0x12;
constexpr int kPacketText = 8;
constexpr int kPacketIndirect = 0x1B;
constexpr int kTitleMax = 150;
constexpr uint32_t kHidden = 0x10000;

constexpr uint8_t kSingleByte[32] = {0xe5, 0xc5, 0xe6, 0xc6, 0xe4, 0xc4, 0xe1, 0xe0, 0xe2, 0xe3, 0xc3,
                                     0xe7, 0xc7, 0xeb, 0xe9, 0xc9, 0xe8, 0xea, 0xed, 0xf1, 0xd1, 0xf8,
                                     0xd8, 0xf5, 0xd5, 0xf6, 0xd6, 0xfc, 0xdc, 0xfa, 0xf9, 0xdf};
constexpr uint8_t kEndOfLine[29] = {0, 32, 32, 12, 14, 14, 12, 14, 12, 12, 9, 13, 13, 13, 14,
                                    14, 14, 0,  0,  0,  32, 32, 12, 14, 14, 12, 8, 12, 12};
// Total lengths of the fixed-length codes 0xF0..0xFF. 0xFF says 0: it is
// taken as a two-byte code.
constexpr uint8_t kFixedLength[16] = {3, 5, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 8, 8, 2};

uint16_t Packet_Count() { return static_cast<uint16_t>(Rdr().ExtraPosition & 0xFFFF); }
void Set_Packet_Count(int n) {
  ReaderState& r = Rdr();
  r.ExtraPosition = static_cast<int32_t>((static_cast<uint32_t>(r.ExtraPosition) & 0xFFFF0000u) |
                                         static_cast<uint32_t>(n & 0xFFFF));
}
int32_t Hidden_Bits() { return static_cast<int32_t>(static_cast<uint32_t>(Rdr().ExtraPosition) & 0xFFFF0000u); }

// Back to the text after the shown packet; the hidden flag stays.
void Return_From_Packet() {
  ReaderState& r = Rdr();
  Line_Seek(r.SecondaryPosition, 0, Hidden_Bits());
}

// Every byte of the text: the end of a shown packet reads as "]".
int W6_Fetch() {
  if (const uint16_t n = Packet_Count()) {
    Set_Packet_Count(n - 1);
    if (n == 1) {
      Return_From_Packet();
      return ']';
    }
  }
  return Wps_Fetch();
}
bool W6_Skip(int64_t n) { return Wps_Skip_With(W6_Fetch, n); }
int W6_Fetch16() { return Wps_Fetch16_With(W6_Fetch); }

int64_t Fetch32() {
  const int lo = Wps_Fetch16();
  const int hi = lo == kWpsEnd ? kWpsEnd : Wps_Fetch16();
  return hi == kWpsEnd ? kWpsEnd : static_cast<int64_t>(static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16));
}

// Seeks to the index area; its entry count, or kWpsEnd.
struct IndexArea {
  int64_t start = kMinIndexArea;
  int count = kWpsEnd;
};
IndexArea Open_Index_Area() {
  IndexArea a;
  Wps_Seek(0);
  const int lo = Wps_Head(kIndexAreaStart);
  const int hi = Wps_Head(kIndexAreaStart + 1);
  if (lo >= 0 && hi >= 0) a.start = std::max(kMinIndexArea, lo | (hi << 8));
  Wps_Seek(a.start);
  if (Wps_Skip(2)) a.count = Wps_Fetch16();
  return a;
}

// A summary string of 16-bit characters to a 0 word, its low bytes, reading
// at most `budget` words; false when the record ends first.
bool Read_Summary_String(int& budget, std::string& out) {
  for (;;) {
    if (budget <= 0) return false;
    --budget;
    const int w = Wps_Fetch16();
    if (w == kWpsEnd) return false;
    if (w == 0) return true;
    const uint8_t c = static_cast<uint8_t>(w & 0xFF);
    // Codes below 32 would act in the flow (26 ends the document).
    out += static_cast<char>(c < 32 ? ' ' : c);
  }
}

const char* Summary_Field_Name(int tag) {
  switch (tag) {
    case 1: return "Abstract";
    case 5: return "Author";
    case 17: return "Title";
    case 26: return "Keywords";
    case 46: return "Subject";
    case 48: return "Typist";
    default: return tag > 100 ? "" : nullptr;
  }
}

void Read_Summary_Packet(int64_t remaining, bool properties, bool titles) {
  ReaderState& r = Rdr();
  while (remaining > 0) {
    const int length = Wps_Fetch16();
    const int tag = length == kWpsEnd ? kWpsEnd : Wps_Fetch16();
    if (tag == kWpsEnd || Wps_Fetch16() == kWpsEnd) return;
    if (length < 6) return;  // a record shorter than its own head
    remaining -= length;
    const char* builtin = Summary_Field_Name(tag);
    if (!builtin) {
      if (!Wps_Skip(length - 6)) return;
      continue;
    }
    int budget = (length - 6) / 2;
    std::string name, value;
    if (!Read_Summary_String(budget, name) || !Read_Summary_String(budget, value)) return;
    if (!Wps_Skip(length - 6 - 2 * ((length - 6) / 2 - budget))) return;
    if (name.empty()) name = builtin;
    if (titles && tag == 17) r.DocumentTitle = ShortString(std::string_view(value).substr(0, kTitleMax));
    if (properties && !value.empty()) MemImage_Append_String(r.image, name + ": " + value + '\x0e');
  }
}

uint8_t Map_Extended(int index, int set) {
  int m = Wpf_Map_Extended(static_cast<uint8_t>(set), static_cast<uint8_t>(index), true);
  if (m < 0) return 0;
  if (set != 0 && set != 1 && m >= 0x80) m = Chr_Oem_To_Ansi_Table()[m - 0x80];
  return static_cast<uint8_t>(m);
}

// A variable-length group: subfunction, length of the whole group, data.
uint8_t W6_Group(int code, int group_start) {
  ReaderState& r = Rdr();
  const int f = W6_Fetch();
  const int length = f == kWpsEnd ? kWpsEnd : W6_Fetch16();
  if (length == kWpsEnd) return 26;
  uint8_t c = 0;
  int rest = -1;
  if (code == 0xD0 && f <= 28) {
    c = kEndOfLine[f];
  } else if (code == 0xD8 && f == 2) {  // page number
    W6_Skip(5);
    const int v = W6_Fetch16();
    if (v != kWpsEnd) r.PageNumber = static_cast<int16_t>(v & 0x7FFF);
  } else if (code == 0xE0) {
    c = f == 0 ? 32 : (f & 0x20) ? 8 : 9;
  } else if ((code == 0xD7 && (f == 0 || f == 2)) || (code == 0xD6 && f <= 3) || (code == 0xD4 && f == 29)) {
    c = W60_Show_Packet(2, length, group_start, rest);
  } else if (code == 0xDF) {
    const int d = W6_Fetch();
    if (d != kWpsEnd && d > 1) c = W60_Show_Packet(3, length, group_start, rest);
  }
  // The rest of the group, from where it ends by its length; a length that
  // ends inside what was read skips nothing.
  if (rest < 0) rest = static_cast<int>(std::clamp<int64_t>(int64_t{group_start} + length - r.AbsolutePosition, 0, 0xFFFF));
  if (!W6_Skip(rest)) return c == '[' ? c : 26;
  return c;
}

uint8_t W6_Fixed(int code) {
  ReaderState& r = Rdr();
  const int f = W6_Fetch();
  if (f == kWpsEnd) return 26;
  uint8_t c = 0;
  switch (code) {
    case 0xF0: {  // extended character: index f, then its set
      const int s = W6_Fetch();
      if (s == kWpsEnd) return 26;
      c = Map_Extended(f, s);
      break;
    }
    case 0xF1:
      if (f == 0) r.ExtraPosition |= static_cast<int32_t>(kHidden);
      if (f == 1) r.ExtraPosition &= ~static_cast<int32_t>(kHidden);
      break;
    case 0xF2: c = f == 8 ? 4 : f == 12 ? 3 : f == 14 ? 5 : 0; break;
    case 0xF3: c = 2; break;
    default: break;
  }
  W6_Skip(kFixedLength[code - 0xF0] - 2);
  return c;
}

uint8_t W6_Map(int b) {
  if (b == kWpsEnd) return 26;
  if (b == 0) return 0;
  if (b <= 0x20) return kSingleByte[b - 1];
  if (b <= 0x7F) return static_cast<uint8_t>(b);
  switch (b) {
    case 0xCF: return Rdr().LineWidth > 80 ? 13 : 32;  // soft return
    case 0x80: case 0x81: case 0x8E: return 32;
    case 0x84: return '-';
    case 0x87: case 0x89: case 0xCB: case 0xCC: return 14;
    case 0x86: case 0x88: return 13;
    case 0xC7: case 0xCA: case 0xCD: return 12;
    default: break;
  }
  if (b <= 0xCD) return 0;
  if (b >= 0xF0) return W6_Fixed(b);
  return W6_Group(b, Rdr().AbsolutePosition - 1);
}

uint8_t W6_Text_Step() {
  ReaderState& r = Rdr();
  uint8_t c = W6_Map(W6_Fetch());
  if (c != 26 && (r.ExtraPosition & static_cast<int32_t>(kHidden))) c = 0;
  if (c == 12 && r.SecondaryPosition != 0) c = 32;
  return c;
}

uint8_t W6_Step() {
  ReaderState& r = Rdr();
  if (r.AbsolutePosition == -1) {
    // The summary first; it is built again when the document was opened
    // anew at a checkpoint inside it.
    if (r.SecondaryPosition <= 0 || !r.image.bytes) {
      W60_Read_Summary(Input_Settings().document_properties, Input_Meta_Titles());
      if (r.SecondaryPosition <= 0) r.SecondaryPosition = 1;
      r.AbsolutePosition = -1;
    }
    if (r.SecondaryPosition <= r.image.length) return r.image.bytes[r.SecondaryPosition++ - 1];
    Wps_Seek(0);
    const uint32_t text = Wps_Head32(kDocumentAreaPointer);
    r.SecondaryPosition = r.ExtraPosition = 0;
    Wps_Seek(text);
  }
  return W6_Text_Step();
}

}  // namespace

void W60_Read_Summary(bool properties, bool titles) {
  ReaderState& r = Rdr();
  r.image.length = 0;
  const IndexArea area = Open_Index_Area();
  if (area.count == kWpsEnd || !Wps_Skip(10)) return;
  for (int i = 0; i < area.count; ++i) {
    Wps_Fetch();
    const int type = Wps_Fetch();
    if (type == kWpsEnd || !Wps_Skip(4)) return;
    const int64_t size = Fetch32();
    const int64_t at = size == kWpsEnd ? kWpsEnd : Fetch32();
    if (at == kWpsEnd) return;
    if (type == kPacketSummary) {
      Wps_Seek(at);
      Read_Summary_Packet(size, properties, titles);
      return;
    }
  }
}

uint8_t W60_Show_Packet(int n, int length, int group_start, int& rest) {
  ReaderState& r = Rdr();
  // The leading bytes the caller has not read yet (0xDF read one of them).
  W6_Skip(std::max<int64_t>(0, int64_t{group_start} + 4 + n - r.AbsolutePosition));
  if (r.SecondaryPosition != 0) return 0;  // packets do not nest
  // Back after the whole group, never before its packet number.
  r.SecondaryPosition =
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{group_start} + length, r.AbsolutePosition + 2, INT32_MAX));
  rest = 0;
  int p = Wps_Fetch16();
  const IndexArea area = Open_Index_Area();
  // A packet that names another one: at most as many hops as there are
  // entries, so that a chain leading back to itself ends.
  for (int hops = 0; p != kWpsEnd && hops <= std::max(area.count, 0); ++hops) {
    if (p == 0) {
      Set_Packet_Count(1);
      return 0;
    }
    Wps_Seek(area.start + int64_t{kIndexEntryBytes} * p);
    Wps_Fetch();
    const int type = Wps_Fetch();
    if (type != kPacketText && type != kPacketIndirect) break;
    if (!Wps_Skip(8)) break;
    const int64_t at = Fetch32();
    if (at == kWpsEnd) break;
    Wps_Seek(at);
    if (!Wps_Skip(2)) break;
    if (type == kPacketIndirect) {
      p = Wps_Fetch16();
      continue;
    }
    const int64_t offset = Fetch32();
    const int m = offset == kWpsEnd ? kWpsEnd : Wps_Fetch16();
    if (m == kWpsEnd) break;
    Wps_Seek(at + offset);
    Set_Packet_Count(std::min(m, 0xFFFE) + 1);
    return '[';
  }
  // Nothing to show: the text goes on after the group.
  Set_Packet_Count(0);
  Return_From_Packet();
  return 0;
}

void W60_Next_Char() {
  const uint8_t c = W6_Step();
  // The end stays the end: no shown packet may return into the text after it.
  if (c == 26) Set_Packet_Count(0);
  Wps_Yield(c);
}

bool Wpf_Open_Wp6() {
  ReaderState& r = Rdr();
  r.Format = 6;
  r.ReaderProc = W60_Next_Char;
  r.SecondaryPosition = r.ExtraPosition = 0;
  r.image.length = 0;
  if (Input_Settings().document_properties || Input_Meta_Titles()) {
    r.AbsolutePosition = -1;
    return true;
  }
  Wps_Seek(Wps_Head32(kDocumentAreaPointer));
  return true;
}

}  // namespace kelm
