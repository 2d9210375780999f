// Browsing an open document (stand-in: the close that Close_Instance and the
// fatal path make for each open slot; the browsing module replaces this file).
#pragma once

#include <cstdint>

namespace kelm {

// The work of Close_Document for document slot `slot`.
void Browse_Close_Slot(int16_t slot);

}  // namespace kelm
