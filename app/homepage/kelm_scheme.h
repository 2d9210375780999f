// The name of the program's URL scheme, apart from its handler so that the
// browser that refuses every other scheme needs no handler.
#pragma once

namespace kelm {

constexpr const char kKelmScheme[] = "kelm";

}  // namespace kelm
