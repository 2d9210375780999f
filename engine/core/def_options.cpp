// Stand-in until the options module lands: option files are not read.
#include "engine/core/def_options.h"

namespace kelm {

void Def_Process_File(std::string_view) {}
bool Def_Audit_Starts() { return false; }

}  // namespace kelm
