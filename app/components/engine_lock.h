// The one lock of every engine call in the process. The engine keeps no locks
// of its own and knows only its current instance, so each call is made under
// this lock right after switching to the caller's instance.
#pragma once

#include <mutex>

namespace kelm {

// Re-entrant for the thread that holds it: an operation may call another.
class TCriticalSectionEx {
 public:
  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

TCriticalSectionEx& EngineLock();

// Whether the caller runs on the process's main thread (the one that ran main).
bool IsMainThread();

}  // namespace kelm
