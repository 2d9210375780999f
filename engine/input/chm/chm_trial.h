// What chmlib is to do with a compiled-help file before the engine lets it
// near the file (chm_pages.h): open it, then read each stream of `streams`
// (inner paths as the file spells them; item n is streams[n]) to its end.
// The helper program does it as the kind kChmTrial, once for all the pages
// of a file.
#pragma once

#include <string>
#include <vector>

#include "platform/mapi/helper_trial.h"

namespace kelm {

constexpr char kChmTrial[] = "chm";
plat::mapi::TrialWork Chm_Trial_Work(const std::string& path, const std::vector<std::string>& streams);

}  // namespace kelm
