// Stand-in until the file-system module lands: names stay as given.
#include "engine/core/dos_files.h"

namespace kelm {

ShortString Dos_FExpand(std::string_view path) { return ShortString(path); }

}  // namespace kelm
