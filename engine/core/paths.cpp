// Stand-in until the paths module lands: no settings file is ever found.
#include "engine/core/paths.h"

namespace kelm {

bool Path_File_Exists(std::string_view) { return false; }

}  // namespace kelm
