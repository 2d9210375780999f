#include "app/components/engine_lock.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace kelm {

TCriticalSectionEx& EngineLock() {
  static TCriticalSectionEx lock;
  return lock;
}

// The main thread's id is the process id.
bool IsMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

}  // namespace kelm
