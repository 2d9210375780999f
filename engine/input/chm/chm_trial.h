// What chmlib is to do with a compiled-help file before the engine lets it
// near the file (chm_pages.h): open it, then read the stream `stream` (the
// one item; an inner path as the file spells it) to its end. The helper
// program does it as the kind kChmTrial.
#pragma once

#include <string>

#include "platform/mapi/helper_trial.h"

namespace kelm {

constexpr char kChmTrial[] = "chm";
plat::mapi::TrialWork Chm_Trial_Work(const std::string& path, const std::string& stream);

}  // namespace kelm
