// The update run: UPDATE and ADD (scan, de-index, concord). The words of the
// running command come from the administration dispatcher (Zud_Word):
//   UPDATE [PRESORT NAME|PATH [REVERSE] | NODB], ADD (the same options).
// CREATE and REINDEX run it after creating the index (unless NOUPDATE).
#pragma once

#include <cstdint>

#include "engine/core/error_codes.h"

namespace kelm {

constexpr int32_t kMaxIndexRecords = 0x1FFFFF0;

// The handler of UPDATE; ADD sets the dispatcher's ADD flag and runs it.
void Zud_Update();
void Zud_Add();

}  // namespace kelm
