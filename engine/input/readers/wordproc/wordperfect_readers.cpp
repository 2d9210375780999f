#include "engine/input/readers/wordproc/wordperfect_readers.h"

#include <cstdint>

#include "engine/input/reader_state.h"
#include "engine/input/readers/wordproc/wordperfect6_reader.h"
#include "engine/input/readers/wordproc/wordperfect_charsets.h"
#include "engine/input/readers/wordproc/wp_stream.h"

namespace kelm {

namespace {

// WordPerfect 5 keeps two 16-bit counters in SecondaryPosition: the low half
// the trailer count (bytes to skip when a shown group ends), the high half the
// bracket count (bytes of the shown group still to come).
uint16_t Trailer() { return static_cast<uint16_t>(Rdr().SecondaryPosition & 0xFFFF); }
uint16_t Bracket() { return static_cast<uint16_t>(static_cast<uint32_t>(Rdr().SecondaryPosition) >> 16); }
void Set_Counters(uint16_t bracket, uint16_t trailer) {
  Rdr().SecondaryPosition = static_cast<int32_t>((static_cast<uint32_t>(bracket) << 16) | trailer);
}
void Set_Trailer(int v) { Set_Counters(Bracket(), static_cast<uint16_t>(v)); }
void Set_Bracket(int v) { Set_Counters(static_cast<uint16_t>(v), Trailer()); }

// Every fetch first counts down a shown group.
int W5_Fetch() {
  if (const uint16_t b = Bracket()) Set_Bracket(b - 1);
  return Wps_Fetch();
}
bool W5_Skip(int64_t n) { return Wps_Skip_With(W5_Fetch, n); }
int W5_Fetch16() { return Wps_Fetch16_With(W5_Fetch); }

constexpr int kDocumentAreaPointer = 4;   // 32-bit pointer to the text
constexpr int kEncryptionKey = 12;      // 16-bit, 0 when not encrypted
constexpr int kProductWordPerfect = 1;  // byte 8
constexpr int kFileTypeDocument = 10;   // byte 9
constexpr int kMajorVersion6 = 2;       // byte 10

bool Has_Wpc_Prefix() {
  return Wps_Head_Is(0, "\xFFWPC", 4) && Wps_Head(8) == kProductWordPerfect && Wps_Head(9) == kFileTypeDocument;
}

// A shown group: "[" now, its text while the bracket count runs, then "]".
uint8_t Show_Group(int f, int code, int length) {
  switch (code) {
    case 0xD5:  // header, footer
      W5_Skip(18);
      Set_Bracket(length - 21);
      return '[';
    case 0xD6:
      if (f == 0) {  // footnote: the fourth byte counts 16-bit entries before the text
        W5_Skip(3);
        int n = W5_Fetch();
        if (n == kWpsEnd) n = 0;
        W5_Skip(2 * n + 11);
        Set_Bracket(length - 2 * n - 18);
      } else {  // endnote
        W5_Skip(7);
        Set_Bracket(length - 10);
      }
      return '[';
    case 0xD9:
      W5_Skip(3);
      Set_Bracket(length - 6);
      return '[';
    default: {  // 0xDA, a box other than subfunction 4
      W5_Skip(115);
      int w = W5_Fetch16();
      if (w == kWpsEnd) w = 0;
      W5_Skip(w);
      Set_Bracket(length - w - 120);
      return '[';
    }
  }
}

uint8_t W5_Group(int code) {
  const int f = W5_Fetch();
  const int length = W5_Fetch16();
  if (f == kWpsEnd || length == kWpsEnd) return 26;
  if (Bracket() == 0) {
    if ((code == 0xD5) || (code == 0xD6 && (f == 0 || f == 1)) || (code == 0xD9 && f == 2) ||
        (code == 0xDA && f != 4)) {
      Set_Trailer(3);
      return Show_Group(f, code, length);
    }
    if (code == 0xDA) {
      // A box with a caption: the caption text is shown without an opening
      // bracket, and what follows it in the group is the trailer.
      int trailer = length;
      W5_Skip(115);
      int w1 = W5_Fetch16();
      if (w1 == kWpsEnd) w1 = 0;
      W5_Skip(w1);
      trailer -= w1 + 117;
      if (w1 != 0) {
        W5_Skip(10);
        int w2 = W5_Fetch16();
        if (w2 == kWpsEnd) w2 = 0;
        Set_Trailer(trailer - w2 - 13);
        Set_Bracket(w2 + 1);
        return 0;
      }
      // Not shown: the rest of the group is skipped.
      W5_Skip(trailer);
      return 0;
    }
    if (code == 0xD3 && f == 4) {  // page number
      W5_Skip(2);
      const int v = W5_Fetch16();
      if (v != kWpsEnd) Rdr().PageNumber = static_cast<int16_t>(v & 0x7FFF);
      W5_Skip(length - 4);
      return 0;
    }
  }
  W5_Skip(length);
  if (code == 0xDC) return f == 1 ? 14 : f == 0 ? 13 : 32;
  return 0;
}

uint8_t W5_Map(int b) {
  if (b == kWpsEnd) return 26;
  if (b >= 0x20 && b <= 0x7E) return static_cast<uint8_t>(b);
  switch (b) {
    case 0x0A: case 0x99: return 14;
    case 0xA9: case 0xAA: case 0xAB: return '-';
    case 0x0D: return Rdr().LineWidth > 80 ? 13 : 32;
    case 0xA0: case 0x93: return 32;
    case 0x0B: case 0x0C: case 0x8C: case 0x91: return 12;
    default: break;
  }
  if (b < 0xC0) return 0;
  switch (b) {
    case 0xC0: {  // extended character: index, set, closing byte
      const int c = W5_Fetch();
      const int s = W5_Fetch();
      W5_Fetch();
      if (c == kWpsEnd || s == kWpsEnd) return 32;
      const int m = Wpf_Map_Extended(static_cast<uint8_t>(s), static_cast<uint8_t>(c), false);
      return m < 0 ? 32 : static_cast<uint8_t>(m);
    }
    case 0xC1:  // tab
      W5_Fetch();
      W5_Skip(7);
      return 9;
    case 0xC2:  // indent
      W5_Skip(10);
      return 8;
    case 0xC3: {  // attribute on
      const int a = W5_Fetch();
      W5_Skip(1);
      return a == 12 ? 3 : a == 8 ? 4 : a == 14 ? 5 : 2;
    }
    case 0xC4:  // attribute off
      W5_Skip(2);
      return 2;
    case 0xC5: W5_Skip(4); return 0;
    case 0xC6: W5_Skip(5); return 0;
    case 0xC7: W5_Skip(6); return 0;
    default: break;
  }
  if (b <= 0xCF) {  // runs to the repeat of its own byte
    for (int x = W5_Fetch(); x != b && x != kWpsEnd; x = W5_Fetch()) {
    }
    return 0;
  }
  return W5_Group(b);
}

uint8_t W50_Step() {
  const bool in_group = Bracket() != 0;
  int b = W5_Fetch();
  if (in_group && Bracket() == 0) {
    const uint16_t trailer = Trailer();
    W5_Skip(trailer);
    b = trailer == 3 ? ']' : 0;
  }
  uint8_t c = W5_Map(b);
  if (c == 12 && Bracket() != 0) c = 13;
  return c;
}

// WordPerfect 4.2: total lengths of the fixed-length codes 0xC0..0xCF.
constexpr uint8_t kW42Fixed[16] = {6, 4, 3, 5, 5, 6, 4, 6, 8, 42, 3, 6, 4, 3, 4, 3};

uint8_t W42_Step() {
  const int b = Wps_Fetch();
  if (b == kWpsEnd) return 26;
  if ((b >= 0x20 && b <= 0x7F) || b == 9 || b == 12 || b == 13) return static_cast<uint8_t>(b);
  switch (b) {
    case 0x0A: case 0x8C: return 14;
    case 0xA9: case 0xAB: return '-';
    case 0x9D: return 3;
    case 0x94: return 4;
    case 0x9C: case 0x95: return 2;
    case 0x99: case 0xBC: case 0xBD: return 0;
    default: break;
  }
  if (b >= 0xC0 && b <= 0xCF) {
    Wps_Skip(kW42Fixed[b - 0xC0] - 1);
    return 32;
  }
  if (b == 0xE1) {
    const int x = Wps_Fetch();
    Wps_Fetch();
    return x == kWpsEnd || x < 0x15 ? 32 : static_cast<uint8_t>(x);
  }
  if (b >= 0xD0) {  // runs to the next repeat of its opening byte
    Wps_Fetch();
    for (int x = Wps_Fetch(); x != b && x != kWpsEnd; x = Wps_Fetch()) {
    }
    return 32;
  }
  return 32;
}

}  // namespace

void W50_Next_Char() { Wps_Yield(W50_Step()); }
void W42_Next_Char() { Wps_Yield(W42_Step()); }

bool Wpf_Open_Wp5() {
  ReaderState& r = Rdr();
  Wps_Seek(0);
  if (!Has_Wpc_Prefix() || Wps_Head(kEncryptionKey) != 0 || Wps_Head(kEncryptionKey + 1) != 0) return false;
  if (Wps_Head(10) == kMajorVersion6) return Wpf_Open_Wp6();
  r.Format = 6;
  r.ReaderProc = W50_Next_Char;
  r.SecondaryPosition = r.ExtraPosition = 0;
  Wps_Seek(Wps_Head32(kDocumentAreaPointer));
  return true;
}

bool Wpf_Open_Wp42() {
  Wps_Seek(0);
  if (Has_Wpc_Prefix()) return Wpf_Open_Wp5();
  Wps_Seek(0);
  return true;
}

}  // namespace kelm
