/*
 * Keeps one per-instance flag, which nothing here clears once set, and gives one fixed answer.
 */
#include "engine/core/files/platform_queries.h"

#include "engine/core/instance_state.h"

namespace kelm {

void Ole_Ensure_Initialized() { State<PlatformQueryState>().ole_initialized = true; }
bool Ole_Is_Initialized() { return State<PlatformQueryState>().ole_initialized; }
bool Sys_Is_Windows_NT() { return true; }

}  // namespace kelm
