// The engine's worker threads, one pool for every part that works on several
// threads. A job runs at once on a thread of its own: an idle one of the pool,
// or one started for it; a thread that has run its job waits for the next.
// The pool never queues a job behind another, so a part that starts n jobs
// has n threads as it had with threads of its own, and jobs may wait for each
// other or for their caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kelm {

// Runs job on a pool thread, as a thread started here would: at this
// thread's priority, `lower` steps of niceness below it (at most 19). False
// when no thread can be had (the job is not run). The job must not throw.
bool Work_Start(std::function<void()> job, int lower = 0);

// Jobs started together and waited for together.
class WorkBatch {
 public:
  explicit WorkBatch(int lower = 0) : lower_(lower) {}
  ~WorkBatch() { Wait(); }
  WorkBatch(const WorkBatch&) = delete;
  WorkBatch& operator=(const WorkBatch&) = delete;
  // Work_Start, counted in the batch.
  bool Start(std::function<void()> job);
  // Returns when every job started has ended.
  void Wait();
  int32_t Started() const { return started_; }

 private:
  int lower_;
  int32_t started_ = 0;
  // The jobs of the batch that have ended (shared: a job counts itself on
  // its way out, after which the batch may go).
  std::shared_ptr<std::atomic<int32_t>> ended_ = std::make_shared<std::atomic<int32_t>>(0);
};

}  // namespace kelm
