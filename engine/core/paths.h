// Paths and file names (stand-in: the test the instance model needs; the
// paths module replaces this file).
#pragma once

#include <string_view>

namespace kelm {

// True when a file (not a folder, hidden or system file) of that name exists.
bool Path_File_Exists(std::string_view path);

}  // namespace kelm
