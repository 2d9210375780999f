/*
 * Returns a string literal, which callers must not free.
 */
#include "platform/version.h"

namespace kelm::plat {

const char* Version() { return "6.2.1"; }

}  // namespace kelm::plat
