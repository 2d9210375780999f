// The EBCDIC map of the IBM document formats (DCA, FFT, DisplayWrite): each
// EBCDIC byte to a byte of the engine's code page or a reader code. The
// mapped value kEbcdicLineEndsOff marks that line ends no longer count.
#pragma once

#include <cstdint>

namespace kelm {

extern const uint8_t kEbcdicMap[256];
constexpr uint8_t kEbcdicLineEndsOff = 0xCA;

}  // namespace kelm
