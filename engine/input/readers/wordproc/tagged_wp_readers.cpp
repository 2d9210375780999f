#include "engine/input/readers/wordproc/tagged_wp_readers.h"

#include <cstdint>

#include "engine/input/reader_state.h"
#include "engine/input/readers/wordproc/wp_stream.h"

namespace kelm {

namespace {

// Ami Pro: SecondaryPosition is 1 once the text has begun; ExtraPosition bit 0
// is set at the start of a paragraph, bits 8 and up count the open frames.
constexpr char kAmiMarker[] = "\r\n[edoc]\r\n";
constexpr int kAmiMarkerLength = 10;
constexpr int32_t kAmiParagraphStart = 1;
constexpr int kAmiDepthShift = 8;

int Ami_Depth() { return Rdr().ExtraPosition >> kAmiDepthShift; }
void Ami_Set_Depth(int d) {
  Rdr().ExtraPosition = (Rdr().ExtraPosition & 0xFF) | (d << kAmiDepthShift);
}

// Finds the end of the text marker; false at the end of the data.
bool Ami_Find_Text() {
  int matched = 0;
  while (matched < kAmiMarkerLength) {
    const int b = Wps_Fetch();
    if (b == kWpsEnd) return false;
    // A byte that breaks a partial match may begin the marker itself (the
    // marker follows an empty line).
    if (b == static_cast<uint8_t>(kAmiMarker[matched])) ++matched;
    else matched = b == static_cast<uint8_t>(kAmiMarker[0]) ? 1 : 0;
  }
  return true;
}

// A tag after its "<".
uint8_t Ami_Tag() {
  const int x = Wps_Fetch();
  if (x == kWpsEnd) return 26;
  if (x == '<' || x == '>') return static_cast<uint8_t>(x);
  const int y = Wps_Fetch();
  if (y == kWpsEnd) return 26;
  if (x == ':' && (y == 'F' || y == 'H')) {  // a frame or header: its text is shown
    Ami_Set_Depth(Ami_Depth() + 1);
    return 14;
  }
  if (y == '>') return x == ';' ? '>' : x == ':' ? 0 : static_cast<uint8_t>(x);
  int level = y == '<' ? 2 : 1;
  int z = Wps_Fetch();
  if (z == kWpsEnd) return 26;
  if (level == 1 && z == '>') {  // "<", x, y, ">": a character
    if (x == '\\') return static_cast<uint8_t>(y + 128);
    if (x == '/') return static_cast<uint8_t>(y + 64);
    return 0;
  }
  // A longer tag, with the tags inside it, is dropped.
  for (;;) {
    if (z == '<') ++level;
    if (z == '>' && --level == 0) return 0;
    z = Wps_Fetch();
    if (z == kWpsEnd) return 26;
  }
}

uint8_t Ami_Step() {
  ReaderState& r = Rdr();
  if (r.SecondaryPosition == 0) {
    if (!Ami_Find_Text()) return 26;
    r.SecondaryPosition = 1;
    r.ExtraPosition = kAmiParagraphStart;
  }
  int line_feeds = 0;
  for (;;) {
    const int b = Wps_Fetch();
    if (b == kWpsEnd) return 26;
    if (b == 0x0D) continue;
    if (b == 0x0A) {
      if (++line_feeds < 2) continue;
      r.ExtraPosition |= kAmiParagraphStart;
      return 14;
    }
    if (b == '@' && (r.ExtraPosition & kAmiParagraphStart)) {
      // The paragraph's style name between at signs; "@@" is one at sign.
      int x = Wps_Fetch();
      if (x == '@') {
        r.ExtraPosition &= ~kAmiParagraphStart;
        return '@';
      }
      while (x != '@' && x != kWpsEnd) x = Wps_Fetch();
      r.ExtraPosition &= ~kAmiParagraphStart;
      return x == kWpsEnd ? 26 : 0;
    }
    r.ExtraPosition &= ~kAmiParagraphStart;
    if (b == '<') {
      const uint8_t c = Ami_Tag();
      if (c == 14) r.ExtraPosition |= kAmiParagraphStart;
      return c;
    }
    if (b == '>') {
      if (Ami_Depth() == 0) return 26;  // the end of the text
      Ami_Set_Depth(Ami_Depth() - 1);
      return 0;
    }
    return static_cast<uint8_t>(b);
  }
}

// Manuscript: SecondaryPosition 1 reads raw bytes (the open's test), 2 skips
// to the next text line, 0 reads text. ExtraPosition holds the open groups,
// two bits a level, innermost lowest: 2 shown, 3 hidden.
constexpr int32_t kLmsText = 0;
constexpr int32_t kLmsRaw = 1;
constexpr int32_t kLmsSkip = 2;
constexpr int kLmsLevels = 15;

bool Lms_Hidden() {
  for (uint32_t g = static_cast<uint32_t>(Rdr().ExtraPosition); g; g >>= 2)
    if ((g & 3) == 3) return true;
  return false;
}
void Lms_Push(uint32_t kind) {
  uint32_t g = static_cast<uint32_t>(Rdr().ExtraPosition);
  if ((g >> (2 * (kLmsLevels - 1))) == 0) g = (g << 2) | kind;
  Rdr().ExtraPosition = static_cast<int32_t>(g);
}

// Skips the rest of the line and the lines after it up to one that begins
// with "T" (consumed); false at the end of the data.
bool Lms_Skip_To_Text() {
  for (;;) {
    int b = Wps_Fetch();
    while (b != 0x0A && b != kWpsEnd) b = Wps_Fetch();
    if (b == kWpsEnd) return false;
    b = Wps_Fetch();
    if (b == kWpsEnd) return false;
    if (b == 'T') return true;
    // The first byte of a line that is not text may be its line end.
    if (b == 0x0A) {
      --Rdr().block_index;
      --Rdr().AbsolutePosition;
    }
  }
}

uint8_t Lms_Step() {
  ReaderState& r = Rdr();
  if (r.SecondaryPosition == kLmsRaw) {
    const int b = Wps_Fetch();
    return b == kWpsEnd ? 26 : static_cast<uint8_t>(b);
  }
  if (r.SecondaryPosition == kLmsSkip) {
    if (!Lms_Skip_To_Text()) return 26;
    r.SecondaryPosition = kLmsText;
    return 0;
  }
  const int b = Wps_Fetch();
  if (b == kWpsEnd) return 26;
  const bool in_group = r.ExtraPosition != 0;
  if (b == 0x13) {
    const int x = Wps_Fetch();
    if (x == kWpsEnd) return 26;
    if (x == ')') {
      r.ExtraPosition = static_cast<int32_t>(static_cast<uint32_t>(r.ExtraPosition) >> 2);
      return 0;
    }
    const int y = Wps_Fetch();
    if (y == kWpsEnd) return 26;
    if (y != '(') {
      int z = Wps_Fetch();
      while (z != '(' && z != kWpsEnd) z = Wps_Fetch();
      if (z == kWpsEnd) return 26;
    }
    const bool shown = x == '1' && y == '(' && !Lms_Hidden();
    Lms_Push(shown ? 2 : 3);
    if (!shown) return 0;
    r.SecondaryPosition = kLmsSkip;
    return '[';
  }
  if (b == 0x00) {
    if (!in_group) {
      r.SecondaryPosition = kLmsSkip;
      return 14;
    }
    if (Lms_Hidden()) return 0;
    r.ExtraPosition |= 3;  // the rest of the group up to its close is hidden
    return ']';
  }
  if (Lms_Hidden()) return 0;
  switch (b) {
    case 0x1E: return 32;
    case 0x1A: return 9;
    case 0x1C: case 0x1F: case 0x02: return 0;
    case 0x01: Wps_Fetch(); return 0;
    case 0x10: Wps_Skip(2); return 9;
    case 0x1D: return in_group ? 32 : 14;
    case 0x12: {  // attribute change
      const int a = Wps_Fetch();
      Wps_Fetch();
      if (a == kWpsEnd) return 26;
      return a & 1 ? 3 : a & 4 ? 4 : 2;
    }
    default: break;
  }
  return b == 9 || (b >= 32 && b <= 130) ? static_cast<uint8_t>(b) : 32;
}

}  // namespace

void Ami_Next_Char() { Wps_Yield(Ami_Step()); }
void Lms_Next_Char() { Wps_Yield(Lms_Step()); }

bool Ami_Open() {
  Wps_Seek(0);
  if (!Wps_Head_Is(0, "[ver]\r\n\t4\r\n", 11)) return false;
  Wps_Seek(0);
  return true;
}

bool Lms_Open() {
  ReaderState& r = Rdr();
  Wps_Seek(0);
  r.SecondaryPosition = kLmsRaw;
  char got[3];
  int n = 0;
  while (n < 3) {
    Lms_Next_Char();
    const uint8_t c = r.CurrentChar;
    if (c == 26 && r.end_flag) break;
    if (c > 32) got[n++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  if (n < 3 || got[0] != '*' || got[1] != 'R' || got[2] != '2') return false;
  r.SecondaryPosition = kLmsSkip;
  return true;
}

}  // namespace kelm
