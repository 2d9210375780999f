// Process priority classes mapped onto nice values.
#include "platform/ipc/process_priority.h"

#include <cerrno>
#include <sys/resource.h>

namespace kelm::plat {

namespace {
int NiceOf(PriorityClass cls) {
  switch (cls) {
    case PriorityClass::kIdle: return 19;
    case PriorityClass::kBelowNormal: return 10;
    case PriorityClass::kNormal: return 0;
    case PriorityClass::kAboveNormal: return -5;
    case PriorityClass::kHigh: return -10;
  }
  // Reached only for a value outside the enumeration, which is treated as normal.
  return 0;
}
}  // namespace

bool SetProcessPriority(PriorityClass cls) {
  return setpriority(PRIO_PROCESS, 0, NiceOf(cls)) == 0;
}

PriorityClass GetProcessPriority() {
  // -1 is also a valid nice value, so errno, cleared first, is what tells an error from a result.
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, 0);
  if (nice == -1 && errno != 0) return PriorityClass::kNormal;
  const PriorityClass all[] = {PriorityClass::kIdle, PriorityClass::kBelowNormal,
                               PriorityClass::kNormal, PriorityClass::kAboveNormal,
                               PriorityClass::kHigh};
  PriorityClass best = PriorityClass::kNormal;
  int best_dist = 1000;
  for (PriorityClass c : all) {
    int d = nice - NiceOf(c);
    if (d < 0) d = -d;
    // The strict comparison gives a tie to the class listed first, the lower priority: nice 5 is 5
    // away from both 10 and 0 and yields kBelowNormal. Nice -7 yields kAboveNormal, 2 away against
    // 3 for kHigh.
    if (d < best_dist) best_dist = d, best = c;
  }
  return best;
}

}  // namespace kelm::plat
