// How the index files are opened.
#pragma once

#include <cstdint>

namespace kelm {

// Open modes: access bits | share bits, as the engine passes them around.
constexpr int16_t kShareUpdate = 0x22;     // read and write, deny write
constexpr int16_t kShareReaders = 0x40;    // read, deny none
constexpr int16_t kShareExclusive = 0x12;  // read and write, deny all

}  // namespace kelm
