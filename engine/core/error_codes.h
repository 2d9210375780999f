// Every numbered error the engine reports, each named once; the names, codes
// and fixed messages stand in error_table.h.
#pragma once

#include <cstdint>

#include "engine/core/error_table.h"

namespace kelm {

#define KELM_ERROR_CODE(name, code, ...) constexpr int16_t name = code;
KELM_ERROR_TABLE(KELM_ERROR_CODE, KELM_ERROR_CODE)
#undef KELM_ERROR_CODE

}  // namespace kelm
