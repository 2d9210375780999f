// Input of the plain-text family in UTF-8, UTF-16 or a charset that an HTML
// or SGML document declares is converted once at open into the engine's code
// page; the byte source then serves the converted bytes, so positions and
// checkpoints count in converted bytes.
#pragma once

namespace kelm {

// Reads the open source whole and converts it when its charset is not the
// engine's; true when the byte source now serves converted bytes.
bool Input_Convert_Source();

}  // namespace kelm
