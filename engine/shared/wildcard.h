// The engine's wildcard rule, shared with the mail-store library (no state).
#pragma once

#include <string_view>

namespace kelm {

// Wildcard match of upper-case strings: "*" any run (also none), "?" one
// character or none at the end of the name.
bool Rule_Match_Wildcard(std::string_view name, std::string_view pattern);

}  // namespace kelm
