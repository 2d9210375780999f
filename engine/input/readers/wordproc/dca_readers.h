// IBM revisable-form (DCA, format 7) and final-form (FFT, format 19) text:
// EBCDIC text with 0x2B control sequences, in DCA inside structured fields.
// The structured-field logic takes its bytes from a fetch of the caller's, so
// that readers whose field stream lies in chained blocks use it as well.
#pragma once

#include <cstdint>

namespace kelm {

void Dca_Next_Char();
void Fft_Next_Char();

bool Dca_Open();

// The next byte of the field stream, or -1 at the end of the data; it lowers
// the data count of the current field (low half of SecondaryPosition) when
// that is not 0.
using DcaFetch = int (*)();
// What a fetch does for every byte it delivers: lowers that data count.
void Dca_Count_Byte();

// One code of a structured-field stream. State: the field's data count in the
// low half of SecondaryPosition; ExtraPosition bit 0 (line ends no longer
// count) and bit 1 (the end field was met). `ff_code`: the code of a byte
// that maps to 0xFF (0 keeps the mapped byte).
uint8_t Dca_Field_Step(DcaFetch fetch, uint8_t ff_code);
// One code of EBCDIC text with control sequences (no fields).
uint8_t Dca_Text_Step(DcaFetch fetch, uint8_t ff_code);

}  // namespace kelm
