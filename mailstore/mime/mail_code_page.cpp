// The code page of the mail store's text, for the engine's message parser and
// charset conversion that this library builds over it (see CMakeLists.txt):
// the mail store has no index language, its text is Windows-1252.
#include "engine/core/code_pages.h"

namespace kelm {

int Engine_Code_Page() { return kCp1252; }

// Windows-1252 has no lead bytes; nothing here converts into another page.
bool Cp_Is_Lead_Byte(int code_page, uint8_t c) {
  (void)code_page, (void)c;
  return false;
}

}  // namespace kelm
