// The update scan's walk of the UNC shares that the NETWORK rules name: each
// distinct "\\SERVER\SHARE\" of those rules is walked as a folder tree.
#pragma once

#include <vector>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr size_t kScanUncMaxRoots = 50;

// The roots the NETWORK rules name, "SERVER\SHARE\" (without the leading
// "\\"), distinct, in rule order, at most 50; ByPass rules name none.
std::vector<ShortString> Scan_Unc_Roots();
void Scan_Unc_Shares();

}  // namespace kelm
