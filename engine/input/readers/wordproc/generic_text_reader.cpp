#include "engine/input/readers/wordproc/generic_text_reader.h"

#include <cstdint>

#include "engine/input/reader_state.h"
#include "engine/input/readers/wordproc/wp_stream.h"

namespace kelm {

namespace {

// SecondaryPosition holds the characters collected for a run that has not
// begun, first in its low byte. ExtraPosition: bits 0-2 how many were
// collected (collecting) or have been yielded (yielding), bits 8-9 the mode.
constexpr int kRunStart = 4;
constexpr int32_t kCollecting = 0;
constexpr int32_t kYielding = 1;
constexpr int32_t kInRun = 2;

int32_t Mode() { return (Rdr().ExtraPosition >> 8) & 3; }
int32_t Count() { return Rdr().ExtraPosition & 7; }
void Set(int32_t mode, int32_t count) { Rdr().ExtraPosition = (mode << 8) | count; }

bool Starts_Run(int b) {
  return b == ' ' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

uint8_t Collected(int i) { return static_cast<uint8_t>(static_cast<uint32_t>(Rdr().SecondaryPosition) >> (8 * i)); }

uint8_t Gen_Step() {
  ReaderState& r = Rdr();
  switch (Mode()) {
    case kYielding: {
      const int i = Count();
      const uint8_t c = Collected(i);
      if (i + 1 == kRunStart) {
        r.SecondaryPosition = 0;
        Set(kInRun, 0);
      } else {
        Set(kYielding, i + 1);
      }
      return c;
    }
    case kInRun: {
      const int b = Wps_Fetch();
      if (b >= 0x20 && b <= 0x7E) return static_cast<uint8_t>(b);
      // A byte outside the text, or the end of the data, ends the run.
      Set(kCollecting, 0);
      return 13;
    }
    default: {
      const int b = Wps_Fetch();
      if (b == kWpsEnd) return 26;
      if (!Starts_Run(b)) {
        r.SecondaryPosition = 0;
        Set(kCollecting, 0);
        return 0;
      }
      const int n = Count();
      r.SecondaryPosition = static_cast<int32_t>(static_cast<uint32_t>(r.SecondaryPosition) |
                                                 (static_cast<uint32_t>(b) << (8 * n)));
      if (n + 1 < kRunStart) {
        Set(kCollecting, n + 1);
        return 0;
      }
      const uint8_t first = Collected(0);
      if (first == Collected(1) && first == Collected(2) && first == Collected(3)) {
        r.SecondaryPosition = 0;  // four of one character begin no run
        Set(kCollecting, 0);
        return 0;
      }
      Set(kYielding, 0);
      return 0;
    }
  }
}

}  // namespace

void Gen_Next_Char() { Wps_Yield(Gen_Step()); }

}  // namespace kelm
