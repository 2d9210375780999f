// Stand-in until the audit module lands: auditing is never on.
#include "engine/core/audit_log.h"

namespace kelm {

void Audit_Log(std::string_view) {}
void Audit_Flush() {}

}  // namespace kelm
