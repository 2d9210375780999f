// The engine's text checksum, shared with the mail-store library (no state).
#pragma once

#include <cstdint>

namespace kelm {

// Sum over i = 1..len of data[i] << 4 * (i mod 6), modulo 2^32; 0 for len <= 0.
uint32_t Str_Checksum(const void* data, int32_t len);

}  // namespace kelm
