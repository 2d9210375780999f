// The engine's file-system calls (stand-in: the one the instance model needs;
// the file-system module replaces this file).
#pragma once

#include <string_view>

#include "engine/core/short_string.h"

namespace kelm {

// The full Windows-form path of a name (relative names against the current
// folder).
ShortString Dos_FExpand(std::string_view path);

}  // namespace kelm
