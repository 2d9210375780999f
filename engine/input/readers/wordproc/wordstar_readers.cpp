#include "engine/input/readers/wordproc/wordstar_readers.h"

#include <cstdint>

#include "engine/input/reader_state.h"
#include "engine/input/readers/wordproc/wp_stream.h"

namespace kelm {

namespace {

// WordStar: ExtraPosition bit 0 is set when the reader is not at the start of
// a line (so a document starts at one).
constexpr int32_t kWsNotLineStart = 1;

// The code of byte b (kWpsEnd at the end); -1 for a soft hyphen, whose run is
// the caller's.
int Ws4_Map(int b) {
  if (b == kWpsEnd) return 26;
  switch (b) {
    case 0x0D: return 14;
    case 0x8D: case 0x0A: case 0x8A: case 0x1E: return 0;
    case 0x9A: case 0x0F: return 32;
    case 0xA0: return 1;
    case 9: return 9;
    case 0x1F: return -1;
    case 0x1B: {  // escape: the next byte, then one more
      const int x = Wps_Fetch();
      Wps_Fetch();
      return x == kWpsEnd ? 26 : x;
    }
    case 0x1D: {  // a counted run of bytes
      const int n = Wps_Fetch16();
      if (n == kWpsEnd) return 26;
      Wps_Skip(n);
      return 32;
    }
    default: {
      const int c = b & 0x7F;
      return c < 0x1B ? 0 : c;
    }
  }
}

uint8_t Ws4_Step() {
  ReaderState& r = Rdr();
  int b = Wps_Fetch();
  if (b == 0x1F) {  // soft hyphen: dropped with what follows up to the next character above 32
    do b = Wps_Fetch();
    while (b != kWpsEnd && (b & 0x7F) <= 32);
  }
  int c = Ws4_Map(b);
  if (c < 0) c = 0;
  if (c == '.' && !(r.ExtraPosition & kWsNotLineStart)) {
    // A dot command: its line is dropped up to the paragraph end.
    do b = Wps_Fetch();
    while (b != kWpsEnd && b != 0x0D);
    c = b == kWpsEnd ? 26 : 14;
  }
  if (c == 14) r.ExtraPosition &= ~kWsNotLineStart;
  else if (c != 0) r.ExtraPosition |= kWsNotLineStart;
  return static_cast<uint8_t>(c);
}

uint8_t Ws2_Step() {
  const int b = Wps_Fetch();
  if (b == kWpsEnd) return 26;
  if (b == 0x7F) {  // a control sequence, up to the next 0x7F
    const int type = Wps_Fetch();
    if (type == kWpsEnd || type == 0x7F) return type == kWpsEnd ? 26 : 0;
    uint8_t v = type == 1 ? 26 : type == 0x14 ? 8 : 0;
    for (int x = Wps_Fetch(); x != 0x7F; x = Wps_Fetch()) {
      if (x == kWpsEnd) return 26;
      v = 32;
    }
    return v;
  }
  if (b == 0x0A) return 14;
  if (b == 9 || (b >= 0x20 && b <= 0x7E)) return static_cast<uint8_t>(b);
  return 0;
}

}  // namespace

void Ws4_Next_Char() { Wps_Yield(Ws4_Step()); }
void Ws2_Next_Char() { Wps_Yield(Ws2_Step()); }

bool Ws4_Open_Ws5() {
  Wps_Seek(0);
  if (Wps_Head(0) != 0x1D || Wps_Head(1) != 0x7D) return false;
  Wps_Seek(0);
  return true;
}

}  // namespace kelm
