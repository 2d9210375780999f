// Option keywords and option files (stand-in: what the instance model calls;
// the options module replaces this file).
#pragma once

#include <string_view>

namespace kelm {

// Reads an option file (KELM.SET) and applies its keywords.
void Def_Process_File(std::string_view path);

// Option AUDITSTARTS: START and STOP entries at instance start and close.
bool Def_Audit_Starts();

}  // namespace kelm
