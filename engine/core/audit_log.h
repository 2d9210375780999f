// The audit file (stand-in: the calls that errors and the instance model
// make; the audit module replaces this file).
#pragma once

#include <string_view>

namespace kelm {

// Writes one audit entry when auditing is on (the entry is cut to 80).
void Audit_Log(std::string_view entry);

// Puts everything written so far on disk; the fatal path calls it before the
// process ends.
void Audit_Flush();

}  // namespace kelm
