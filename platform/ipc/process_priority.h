// Scheduling priority of the running process, in the classes Windows programs
// set (an indexer running in the background lowers itself).
#pragma once

namespace kelm::plat {

enum class PriorityClass { kIdle, kBelowNormal, kNormal, kAboveNormal, kHigh };

// Sets the nice value of the class (19, 10, 0, -5, -10). Raising the
// priority needs privileges: false when the system refuses.
bool SetProcessPriority(PriorityClass cls);
// The class whose nice value is nearest the process's own.
PriorityClass GetProcessPriority();

}  // namespace kelm::plat
