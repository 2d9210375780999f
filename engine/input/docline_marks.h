// The in-band marks of display lines: bytes 2..6 carry attributes and hit
// starts and take no column when a line is painted.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

// The line without the bytes 2..6, cut to `length` characters.
ShortString Docline_Strip_Marks(std::string_view text, size_t length);

}  // namespace kelm
