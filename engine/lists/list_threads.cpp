#include "engine/lists/list_threads.h"

#include <atomic>
#include <exception>
#include <memory>

#include "engine/core/work_pool.h"

namespace kelm {

void Rlist_Run_Parts(int32_t parts, int threads, const std::function<void(int32_t)>& part) {
  if (parts <= 0) return;
  struct Job {
    std::atomic<int32_t> next{0}, done{0};
    int32_t parts = 0;
    std::function<void(int32_t)> part;
    std::atomic<bool> failed{false};
    std::exception_ptr error;  // the first part's that threw (set before its part counts as done)
  };
  auto job = std::make_shared<Job>();
  job->parts = parts;
  job->part = part;  // its captures are the caller's: used only for parts taken before the caller returns
  auto work = [](Job& j) {
    for (;;) {
      const int32_t k = j.next.fetch_add(1, std::memory_order_relaxed);
      if (k >= j.parts) return;
      // Nothing may leave a thread: what a part throws goes to the caller,
      // and the parts after it only count as done.
      if (!j.failed.load(std::memory_order_relaxed)) {
        try {
          j.part(k);
        } catch (...) {
          if (!j.failed.exchange(true)) j.error = std::current_exception();
        }
      }
      if (j.done.fetch_add(1, std::memory_order_acq_rel) + 1 == j.parts) j.done.notify_all();
    }
  };
  const int started = threads < parts ? threads : static_cast<int>(parts);
  for (int t = 1; t < started; ++t) {
    if (!Work_Start([job, work]() { work(*job); })) break;  // fewer threads: the caller's does the rest
  }
  work(*job);
  for (int32_t seen = job->done.load(std::memory_order_acquire); seen < parts;
       seen = job->done.load(std::memory_order_acquire))
    job->done.wait(seen, std::memory_order_acquire);
  if (job->error) std::rethrow_exception(job->error);
}

}  // namespace kelm
