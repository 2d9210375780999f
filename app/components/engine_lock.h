// The one lock of every engine call in the process. The engine keeps no locks
// of its own and knows only its current instance, so each call is made under
// this lock right after switching to the caller's instance.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace kelm {

// Re-entrant for the thread that holds it: an operation may call another.
class TCriticalSectionEx {
 public:
  void Acquire() {
    mutex_.lock();
    if (depth_++ == 0) owner_.store(std::this_thread::get_id());
  }
  void Release() {
    if (--depth_ == 0) owner_.store(std::thread::id());
    mutex_.unlock();
  }
  // Whether the calling thread is inside an engine call: code that would
  // wait for a thread that takes this lock must not wait then.
  bool HeldByThisThread() const { return owner_.load() == std::this_thread::get_id(); }

 private:
  std::recursive_mutex mutex_;
  int depth_ = 0;  // guarded by mutex_
  std::atomic<std::thread::id> owner_{};
};

TCriticalSectionEx& EngineLock();

// Whether the caller runs on the process's main thread (the one that ran main).
bool IsMainThread();

}  // namespace kelm
