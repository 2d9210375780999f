// Version texts of our program files. Each program carries a version marker:
// the bytes "KELMVERSIONINFO=" followed by "major.minor.release.build" and
// ";" (version_text.cpp holds it), found by scanning the file.
#pragma once

#include <string>

namespace kelm {

// "%d.%d.%d.%d", or with short_form "Version %d.%d (build %d)". file empty:
// the running program. Empty when the file has no marker or cannot be read.
std::string GetFileVersionText(const std::string& file, bool short_form);

// The version of this build, "major.minor.release.build".
const char* ProgramVersion();

}  // namespace kelm
