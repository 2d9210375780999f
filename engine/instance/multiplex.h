// KELM_Multiplex: one entry point that reads or changes one engine setting, or
// answers one small question, chosen by a numeric code. P and O point to the
// caller's pointer-sized cells; value codes use their low 32 bits as int32.
#pragma once

#include <cstdint>

namespace kelm {

constexpr int16_t kMultiplexBoxesNoFrame = 1010;

// The export's work (framed here, except code 1010).
void Multiplex_Call(int32_t code, intptr_t* p, intptr_t* o, char* err_text);

}  // namespace kelm
