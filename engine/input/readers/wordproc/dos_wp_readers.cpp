#include "engine/input/readers/wordproc/dos_wp_readers.h"

#include <cstdint>

#include "engine/input/reader_state.h"
#include "engine/input/readers/wordproc/generic_text_reader.h"
#include "engine/input/readers/wordproc/wp_stream.h"

namespace kelm {

namespace {

// The text end of the formats that store it in the header: reading stops
// there, whatever follows.
bool At_Text_End() { return Rdr().AbsolutePosition >= Rdr().ExtraPosition; }
int32_t Clamp32(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

uint8_t Msw_Step() {
  if (At_Text_End()) return 26;
  const int b = Wps_Fetch();
  if (b == kWpsEnd) return 26;
  switch (b) {
    case 0x0A: return 14;
    case 0x0B: return 13;
    case 0xFF: return 32;
    case 0xC4: return '-';
    case 9: case 12: return static_cast<uint8_t>(b);
    default: return b < 0x20 ? 0 : static_cast<uint8_t>(b);
  }
}

// XyWrite: ExtraPosition is the signed nesting depth of embedded commands
// (0xAE opens one, 0xAF closes it); their bytes are not text.
uint8_t Xyw_Step() {
  ReaderState& r = Rdr();
  int b = Wps_Fetch();
  if (b == kWpsEnd) return 26;
  if (b == 0xAE || b == 0xAF) {
    r.ExtraPosition += b == 0xAE ? 1 : -1;
    return 0;
  }
  if (r.ExtraPosition != 0) return 0;
  if (b == 0xFF) {  // two bytes dropped, the third taken as it is
    Wps_Skip(2);
    b = Wps_Fetch();
    if (b == kWpsEnd) return 26;
  } else if (b == 0x0D) {
    b = 14;
  } else if (b != 9 && (b < 0x20 || b > 0x7F)) {
    b = 32;
  }
  return b == 0xAF || b == '~' ? 0 : static_cast<uint8_t>(b);
}

// Professional Write: ExtraPosition bit 0 is the bit of the last line end,
// bit 1 set after a space.
constexpr int32_t kProLastEnd = 1;
constexpr int32_t kProAfterSpace = 2;

uint8_t Pro_Step() {
  ReaderState& r = Rdr();
  const int h = Wps_Fetch();
  if (h == kWpsEnd) return 26;
  int v = h;
  if (h == 0x07) {  // a code of n bytes in all
    const int n = Wps_Fetch();
    if (n != kWpsEnd) Wps_Skip(n - 2);
    return 0;
  }
  if (h >= 0x80) {
    const int x = Wps_Fetch();
    if (x == kWpsEnd) return 26;
    if (h == 0xFF && x == 0xC0) v = 32;
    else if (x >= 0x80 && x <= 0x8F) v = h & 0x7F;
    else return 0;
  }
  const bool after_space = (r.ExtraPosition & kProAfterSpace) != 0;
  if (v < 4) {
    const int e = v & 1;
    const bool last = (r.ExtraPosition & kProLastEnd) != 0;
    v = last || (e == 0 && after_space) ? 14 : 13;
    r.ExtraPosition = e ? kProLastEnd : 0;
    return static_cast<uint8_t>(v);
  }
  if (!((v >= 12 && v <= 14) || v == 26 || (v >= 32 && v <= 127))) v = 32;
  if (v == 32) {
    r.ExtraPosition |= kProAfterSpace;
    return after_space ? 1 : 32;
  }
  r.ExtraPosition &= ~kProAfterSpace;
  return static_cast<uint8_t>(v);
}

uint8_t Oa2_Step() {
  const int b = Wps_Fetch();
  if (b == kWpsEnd) return 26;
  switch (b) {
    case 0x01: Wps_Skip(4); return 0;
    case 0x1F: return 32;
    case 0x1E: return '-';
    case 0x00: return 13;
    case 0x0D: return 14;
    case 0xFF: return 0;
    default: break;
  }
  if (b < 0x20) return 0;
  return b > 0x7F ? 32 : static_cast<uint8_t>(b);
}

// Uniplex: ExtraPosition bit 0 after a line end, bit 1 in a dropped line,
// bit 2 not at the start of a line (so the document starts at one), bits 8-15
// the at signs counted. Counted at signs leave the line start as it was: a
// line that begins "@@" is a command line and is dropped.
constexpr int32_t kUpxAfterLineEnd = 1;
constexpr int32_t kUpxDropping = 2;
constexpr int32_t kUpxNotLineStart = 4;
constexpr int kUpxAtShift = 8;
constexpr int kUpxAtMax = 255;

uint8_t Upx_Map(int b) {
  switch (b) {
    case 0x0A: case 0xB0: return 13;
    case 0x0D: case 0x81: case 0x84: case 0x86: case 0x8B: case 0x92: case 0x94: case 0x96: case 0x98: case 0xAD:
      return 0;
    case 0x83: case 0x85: case 0xA0: return 32;
    case 0x89: return 9;
    case 0x8A: return 14;
    default: return static_cast<uint8_t>(b);
  }
}

uint8_t Upx_Step() {
  ReaderState& r = Rdr();
  int32_t& s = r.ExtraPosition;
  for (;;) {
    const int b = Wps_Fetch();
    if (b == kWpsEnd) return 26;
    uint8_t c = Upx_Map(b);
    const int ats = (s >> kUpxAtShift) & 0xFF;
    const bool dropping = (s & kUpxDropping) != 0;
    if (c == '@' && !dropping) {
      if (ats < kUpxAtMax) s += 1 << kUpxAtShift;
      return 0;
    }
    if (c != 0 && ats > 0 && !dropping) {
      s &= ~(0xFF << kUpxAtShift);
      if (!(s & kUpxNotLineStart) && ats >= 2) {
        s |= kUpxDropping;  // a line of "@@" commands
      } else {
        // The at signs were text: one now, the byte again on the next call.
        s |= (ats - 1) << kUpxAtShift;
        s = (s & ~kUpxAfterLineEnd) | kUpxNotLineStart;
        --r.block_index;
        --r.AbsolutePosition;
        return '@';
      }
    }
    if (c == 13) {
      if (s & kUpxAfterLineEnd) c = 14;
      s |= kUpxAfterLineEnd;
    } else if (c != 0) {
      s &= ~kUpxAfterLineEnd;
    }
    if (c == '.' && !(s & kUpxNotLineStart)) s |= kUpxDropping;
    if (c == 13 || c == 14) {
      s &= ~(kUpxDropping | kUpxNotLineStart);
      return c;
    }
    if (c != 0) s |= kUpxNotLineStart;
    if (!(s & kUpxDropping)) return c;
  }
}

uint8_t Qa3_Step() {
  if (At_Text_End()) return 26;
  const int b = Wps_Fetch();
  if (b == kWpsEnd) return 26;
  if (b == 0xFF) {
    const int x = Wps_Fetch();
    switch (x) {
      case kWpsEnd: return 26;
      case 0x01: return 14;
      case 0x80: return 3;
      case 0x85: return 4;
      case 0x81: return 5;
      case 0x90: case 0x91: case 0x95: return 2;
      default: return 0;
    }
  }
  return b < 0x20 || b > 0x7F ? 32 : static_cast<uint8_t>(b);
}

// MASS-11: SecondaryPosition holds the record: bits 0-15 its bytes still to
// read, bits 16-23 its type, bit 24 set while one is open. ExtraPosition holds
// the attribute: bits 0-7 its value, bits 8-23 the characters it still lasts.
constexpr int32_t kMasInRecord = 1 << 24;
constexpr int kMasLasting = 0x7FFF;

int Mas_Left() { return Rdr().SecondaryPosition & 0xFFFF; }
int Mas_Type() { return (Rdr().SecondaryPosition >> 16) & 0xFF; }
// A fetch within the record.
int Mas_Fetch() {
  ReaderState& r = Rdr();
  if (Mas_Left() == 0) return kWpsEnd;
  --r.SecondaryPosition;
  return Wps_Fetch();
}

uint8_t Mas_Step() {
  ReaderState& r = Rdr();
  if (r.SecondaryPosition & kMasInRecord) {
    if (Mas_Left() == 0) {
      const int type = Mas_Type();
      r.SecondaryPosition = 0;
      return type == 4 || type == 11 ? 13 : 0;
    }
  } else {
    if (r.AbsolutePosition & 1) Wps_Fetch();  // records begin at even positions
    const int v = Wps_Fetch16();
    const int type = Wps_Fetch();
    if (v == kWpsEnd || type == kWpsEnd) return 26;
    r.SecondaryPosition = kMasInRecord | (type << 16) | (v > 0 ? v - 1 : 0);
    return 0;
  }
  const int type = Mas_Type();
  const int b = Mas_Fetch();
  if (b == kWpsEnd) {
    r.SecondaryPosition = 0;  // the data ended inside the record
    return 26;
  }
  int attr = r.ExtraPosition & 0xFF;
  int lasts = (r.ExtraPosition >> 8) & 0xFFFF;
  switch (b) {
    case 0x81: case 0x89: case 0x85: case 0x8D: {
      const int a = Mas_Fetch();
      if (b & 8) Mas_Fetch();
      r.ExtraPosition = a == kWpsEnd ? 0 : (a | ((b & 4 ? kMasLasting : 1) << 8));
      return 0;
    }
    case 0x83: case 0x8B:
      r.ExtraPosition = 0;
      return 0;
    default: break;
  }
  const bool coded = lasts > 0 && attr < 0xFE && (attr & 4);
  if (lasts > 0) {
    --lasts;
    r.ExtraPosition = lasts ? (attr | (lasts << 8)) : 0;
  }
  if (type < 3 || type > 16 || type == 5) return 0;
  if (!coded) return static_cast<uint8_t>(b);
  switch (b) {
    case ' ': return 14;
    case 'T': return 9;
    case 'C': return 8;
    case '~': case 'F': return 32;
    case 'P': return 12;
    case '-': case '#': return static_cast<uint8_t>(b);
    default: return 0;
  }
}

}  // namespace

void Msw_Next_Char() { Wps_Yield(Msw_Step()); }
void Xyw_Next_Char() { Wps_Yield(Xyw_Step()); }
void Pro_Next_Char() { Wps_Yield(Pro_Step()); }
void Oa2_Next_Char() { Wps_Yield(Oa2_Step()); }
void Upx_Next_Char() { Wps_Yield(Upx_Step()); }
void Qa3_Next_Char() { Wps_Yield(Qa3_Step()); }
void Mas_Next_Char() { Wps_Yield(Mas_Step()); }

bool Msw_Open_Word() {
  Wps_Seek(0);
  if (!Wps_Head_Is(0, "\x31\xBE\x00\x00\x00\xAB\x00\x00", 8)) return false;
  const int32_t end = Clamp32(Wps_Head32(14));
  Wps_Seek(128);
  Rdr().ExtraPosition = end;
  return true;
}

bool Msw_Open_Works() {
  const bool stream = Rdr().ole_stream != nullptr;
  Wps_Seek(0);
  if (!stream && !Wps_Head_Is(0, "\x01\xFE", 2)) return false;
  const int32_t end = Clamp32(Wps_Head32(38));
  Wps_Seek(Wps_Head32(34));
  Rdr().ExtraPosition = end;
  return true;
}

bool Pro_Open() {
  Wps_Seek(0);
  for (int i = 0; i < 6; i += 2)
    if (Wps_Head(i) < 0 || Wps_Head(i) > 127 || Wps_Head(i + 1) != 0) return false;
  Wps_Seek(1024);
  return true;
}

bool Oa2_Open() {
  Wps_Seek(0);
  if (!Wps_Head_Is(0, "\x03\x4C\x54\x32", 4)) return false;
  Wps_Seek(1024);
  return true;
}

bool Qa3_Open() {
  ReaderState& r = Rdr();
  Wps_Seek(0);
  if (Wps_Head_Is(0, "FFFFIIII", 8)) {
    r.ReaderProc = Gen_Next_Char;
    return true;
  }
  if (!Wps_Head_Is(0, "TBWP", 4)) return false;
  const uint64_t start = Wps_Head32(27);
  const int32_t end = Clamp32(start + Wps_Head32(31));
  Wps_Seek(start);
  r.ExtraPosition = end;
  return true;
}

bool Mas_Open() {
  Wps_Seek(0);
  if (Wps_Head(0) != 90 || Wps_Head(1) != 0) return false;
  Wps_Seek(500);
  return true;
}

}  // namespace kelm
