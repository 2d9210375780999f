// Version texts of our files. Each library and program carries a version
// block (platform/version_block.h); this program's is in version_text.cpp,
// so both programs carry it. The texts are read with the platform's reader.
#pragma once

#include <string>

namespace kelm {

// "%d.%d.%d.%d", or with short_form "Version %d.%d (build %d)", of a file
// (a native path; empty: the running program). Empty when the file has no
// version block or cannot be read.
std::string GetFileVersionText(const std::string& file, bool short_form);

// The version of this build, "major.minor.release.build".
const char* ProgramVersion();

}  // namespace kelm
