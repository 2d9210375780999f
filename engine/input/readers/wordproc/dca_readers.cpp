/*
 * Turns EBCDIC text into reader codes, one per call. In the DCA path, Dca_Field_Step walks the
 * field introducers until a text field sets the data count, then passes bytes to Dca_Text_Step
 * until that count is 0; the FFT path calls Dca_Text_Step directly. Code 0 stands for a byte that
 * yields no text, and 26 for the end.
 */
#include "engine/input/readers/wordproc/dca_readers.h"

#include "engine/input/reader_state.h"
#include "engine/input/readers/wordproc/ebcdic_map.h"
#include "engine/input/readers/wordproc/wp_stream.h"

namespace kelm {

namespace {

constexpr int32_t kLineEndsOff = 1;
constexpr int32_t kEnded = 2;
constexpr int kFieldText = 0xE807;
constexpr int kFieldEnd = 0xE106;
constexpr int kControlSequence = 0x2B;

int Data_Count() { return Rdr().SecondaryPosition & 0xFFFF; }
void Set_Data_Count(int n) {
  ReaderState& r = Rdr();
  r.SecondaryPosition = static_cast<int32_t>((static_cast<uint32_t>(r.SecondaryPosition) & 0xFFFF0000u) |
                                             static_cast<uint32_t>(n & 0xFFFF));
}

int Stream_Fetch() {
  Dca_Count_Byte();
  return Wps_Fetch();
}

int Fetch_Be16(DcaFetch fetch) {
  const int hi = fetch();
  const int lo = hi == kWpsEnd ? kWpsEnd : fetch();
  return lo == kWpsEnd ? kWpsEnd : (hi << 8) | lo;
}

}  // namespace

void Dca_Count_Byte() {
  // Introducers are fetched while the count is 0; lowering it then would wrap to 0xFFFF and look
  // like an open field.
  if (const int n = Data_Count()) Set_Data_Count(n - 1);
}

uint8_t Dca_Text_Step(DcaFetch fetch, uint8_t ff_code) {
  ReaderState& r = Rdr();
  const int b = fetch();
  if (b == kWpsEnd) return 26;
  if (b == kControlSequence) {  // class byte, length byte n, n - 1 more bytes
    fetch();
    const int n = fetch();
    if (n == kWpsEnd) return 26;
    for (int i = 1; i < n; ++i)
      if (fetch() == kWpsEnd) return 26;
    return 0;
  }
  const uint8_t m = kEbcdicMap[b];
  if (m == kEbcdicLineEndsOff) {
    r.ExtraPosition |= kLineEndsOff;
    return 0;
  }
  if (m == 13 && (r.ExtraPosition & kLineEndsOff)) return 0;
  if (m == 0xFF && ff_code) return ff_code;
  return m;
}

uint8_t Dca_Field_Step(DcaFetch fetch, uint8_t ff_code) {
  ReaderState& r = Rdr();
  if (r.ExtraPosition & kEnded) return 26;
  if (Data_Count() == 0) {
    // Field introducers up to the next text field.
    for (;;) {
      const int length = Fetch_Be16(fetch);
      const int id = length == kWpsEnd ? kWpsEnd : Fetch_Be16(fetch);
      if (id == kWpsEnd) return 26;
      if (id == kFieldEnd) {
        r.ExtraPosition |= kEnded;
        return 26;
      }
      if (id == kFieldText) {
        if (fetch() == kWpsEnd) return 26;  // the flag byte
        // The length includes itself, the id and the flag byte, so a length of 20 leaves 15 data
        // bytes. Set after the flag byte is fetched, or that fetch would lower it.
        Set_Data_Count(length > 5 ? length - 5 : 0);
        break;
      }
      for (int i = 4; i < length; ++i)
        if (fetch() == kWpsEnd) return 26;
    }
    // An empty text field yields 0, and the next call reads the next introducer.
    if (Data_Count() == 0) return 0;
  }
  return Dca_Text_Step(fetch, ff_code);
}

void Dca_Next_Char() { Wps_Yield(Dca_Field_Step(Stream_Fetch, 0)); }
void Fft_Next_Char() { Wps_Yield(Dca_Text_Step(Wps_Fetch, 0)); }

bool Dca_Open() {
  Wps_Seek(0);
  if (!Wps_Head_Is(0, "\x00\x05\xE1\x03", 4)) return false;
  // The matched bytes are an introducer of length 5, which Dca_Field_Step must read from its start
  // to skip the field.
  Wps_Seek(0);
  return true;
}

}  // namespace kelm
