#include "engine/core/work_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kelm {
namespace {

struct Worker {
  std::function<void()> job;
  bool has_job = false;
  int nice = INT_MIN;  // its thread's niceness (INT_MIN: not known, never matched)
  std::condition_variable wake;
};

// Made once and never freed: idle threads wait in it until the process ends.
struct Pool {
  std::mutex mu;
  std::vector<Worker*> idle;
};
Pool& The_Pool() {
  static Pool* pool = new Pool;
  return *pool;
}

// The calling thread's niceness (per thread on Linux); INT_MIN when not known.
int Own_Nice() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  return errno == 0 ? nice : INT_MIN;
}

void Serve(Worker* w) {
  Pool& pool = The_Pool();
  for (;;) {
    std::function<void()> job = std::move(w->job);
    w->job = nullptr;
    job();
    job = nullptr;  // what it holds goes before the thread counts as idle
    if (w->nice == INT_MIN) {  // no later job can match it: it would wait for ever
      delete w;
      return;
    }
    std::unique_lock<std::mutex> lock(pool.mu);
    w->has_job = false;
    pool.idle.push_back(w);
    w->wake.wait(lock, [w] { return w->has_job; });
  }
}

}  // namespace

bool Work_Start(std::function<void()> job, int lower) {
  // A job runs at the niceness a thread started here would have: this
  // thread's (threads inherit it), lowered by `lower`. Niceness only rises
  // for a thread that is not privileged, so an idle thread serves only a job
  // of its own niceness.
  const int caller = Own_Nice();
  const int want = caller == INT_MIN ? INT_MIN : std::min(caller + std::max(lower, 0), 19);
  Pool& pool = The_Pool();
  if (want != INT_MIN) {
    std::unique_lock<std::mutex> lock(pool.mu);
    for (size_t i = pool.idle.size(); i-- > 0;) {
      Worker* w = pool.idle[i];
      if (w->nice != want) continue;
      pool.idle.erase(pool.idle.begin() + static_cast<std::ptrdiff_t>(i));
      w->job = std::move(job);
      w->has_job = true;
      lock.unlock();
      w->wake.notify_one();
      return true;
    }
  }
  auto* w = new Worker;
  w->job = std::move(job);
  w->has_job = true;
  try {
    std::thread([w, caller, want] {
      if (want != caller && ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), want) != 0)
        w->nice = INT_MIN;
      else
        w->nice = want;
      Serve(w);
    }).detach();
  } catch (const std::system_error&) {
    delete w;
    return false;
  }
  return true;
}

bool WorkBatch::Start(std::function<void()> job) {
  std::shared_ptr<std::atomic<int32_t>> ended = ended_;
  const bool started = Work_Start(
      [job = std::move(job), ended] {
        job();
        ended->fetch_add(1, std::memory_order_acq_rel);
        ended->notify_all();
      },
      lower_);
  if (started) ++started_;
  return started;
}

void WorkBatch::Wait() {
  for (int32_t seen = ended_->load(std::memory_order_acquire); seen < started_;
       seen = ended_->load(std::memory_order_acquire))
    ended_->wait(seen, std::memory_order_acquire);
}

}  // namespace kelm
