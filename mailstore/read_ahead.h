// Preparing a mail store's items ahead of their opens. The engine opens a
// listing's items one after the other in the order they were listed, from
// its one calling thread; while it reads one, a thread of the mail system's
// own prepares the next few (a message parsed and rendered, its attachments
// read) with the system's work function. An open takes what was prepared for
// its own item, else does the work itself; what is prepared is what the open
// would have made then. A worker count of 1 (platform/registry/worker_count.h)
// keeps all the work on the caller's thread.
//
// Items are known by a key and carry the input the work needs. Each item may
// be marked: an open that follows only the marked items (the scan opens only
// the attachments) has only marked items prepared, and says it wants less
// (`full` false) of them.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/registry/worker_count.h"

namespace kelm::mail {

template <class Input, class Prepared>
class TReadAhead {
 public:
  // Prepares an item; false when it cannot (the open then tries itself).
  using Work = std::function<bool(const Input& input, bool full, Prepared* out)>;

  explicit TReadAhead(Work work, size_t ahead = 8) : work_(std::move(work)), ahead_(ahead) {}
  ~TReadAhead() { Stop(); }
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // An item listed, after those listed before it.
  void Listed(const std::string& key, Input input, bool marked) {
    if (listed_.empty()) apart_ = plat::Worker_Count_Setting() != 1;  // read once a run of listings
    index_[key] = listed_.size();
    listed_.push_back({key, std::move(input), marked});
  }

  // The open of `key`: what was prepared for it, valid until the next call
  // (null: nothing; the open does the work; what it takes from it, it marks
  // taken). An open of another item than the last one has the items after it
  // prepared: the marked ones only when `marked_only`, with `full` the work's.
  Prepared* Take(const std::string& key, bool marked_only, bool full) {
    Prepared* got = nullptr;
    {
      std::unique_lock<std::mutex> lock(mu_);
      const auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const std::unique_ptr<Job>& j) { return j->key == key; });
      if (taken_ && taken_->key == key) {
        // Another open of the item taken last (a message, then its attachments).
        if (taken_->full || !full) got = &taken_->prepared;
      } else if (it != jobs_.end()) {
        Job* j = it->get();
        done_cv_.wait(lock, [&] { return j->done || !thread_.joinable(); });
        if (j->done) {
          // The thread works in listing order: those before it are done too.
          jobs_.erase(jobs_.begin(), it);
          if (j->ok && (j->full || !full)) {
            taken_ = std::move(jobs_.front());
            jobs_.pop_front();
            got = &taken_->prepared;
          }
        }
      }
    }
    const auto at = index_.find(key);
    if (at != index_.end() && at->second != opened_) {
      // Back in the listing, or asking for other items: a new run of opens
      // (the scan's, then the reading's); what was asked for the last one is
      // not wanted.
      if ((opened_ != kNone && at->second < opened_) || marked_only != marked_only_ || full != full_) {
        Forget_Waiting();
        marked_only_ = marked_only;
        full_ = full;
      }
      opened_ = at->second;
      Ask_After(opened_, marked_only, full);
    }
    return got;
  }

  // Ends the thread; what was prepared and the listing go.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    work_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mu_);
    jobs_.clear();
    taken_.reset();
    stop_ = false;
    listed_.clear();
    index_.clear();
    opened_ = asked_ = kNone;
  }

 private:
  static constexpr size_t kNone = ~size_t{0};
  struct Item {
    std::string key;
    Input input;
    bool marked;
  };
  struct Job {
    std::string key;
    size_t index = 0;  // in listed_
    const Input* input = nullptr;  // in listed_, which stays while the job does
    bool full = false, started = false, done = false, ok = false;
    Prepared prepared;
  };

  void Forget_Waiting() {
    std::lock_guard<std::mutex> lock(mu_);
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const std::unique_ptr<Job>& j) { return !j->started; }),
                jobs_.end());
    asked_ = kNone;
  }

  void Ask_After(size_t index, bool marked_only, bool full) {
    if (!apart_) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Items up to this one that were not taken are not wanted now (one in
      // the thread's hands goes when it is done).
      jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                                 [&](const std::unique_ptr<Job>& j) {
                                   return j->index <= index && (j->done || !j->started);
                                 }),
                  jobs_.end());
      size_t i = asked_ == kNone || asked_ <= index ? index + 1 : asked_;
      for (size_t n = jobs_.size(); n < ahead_ && i < listed_.size(); ++i) {
        if (marked_only && !listed_[i].marked) continue;
        auto j = std::make_unique<Job>();
        j->key = listed_[i].key;
        j->index = i;
        j->input = &listed_[i].input;
        j->full = full;
        jobs_.push_back(std::move(j));
        ++n;
      }
      asked_ = i;
    }
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread(&TReadAhead::Run, this);
      } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mu_);
        jobs_.clear();
        return;
      }
    }
    work_cv_.notify_one();
  }

  Job* Next_Job() {
    for (const auto& j : jobs_)
      if (!j->started) return j.get();
    return nullptr;
  }

  void Run() {
    for (;;) {
      Job* j = nullptr;
      {
        std::unique_lock<std::mutex> lock(mu_);
        work_cv_.wait(lock, [&] { return stop_ || Next_Job(); });
        if (stop_) return;
        j = Next_Job();
        j->started = true;
      }
      Prepared prepared;
      bool ok = false;
      try {
        ok = work_(*j->input, j->full, &prepared);
      } catch (...) {
        ok = false;
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        j->prepared = std::move(prepared);
        j->ok = ok;
        j->done = true;
      }
      done_cv_.notify_all();
    }
  }

  Work work_;
  size_t ahead_;
  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
  // In listing order: those done, the one in hand, those waiting.
  std::deque<std::unique_ptr<Job>> jobs_;
  std::unique_ptr<Job> taken_;
  bool stop_ = false;
  std::thread thread_;
  // Touched by the caller's thread alone (the thread reads only its jobs'
  // inputs).
  std::deque<Item> listed_;  // a deque: a job's input stays where it is as more are listed
  std::unordered_map<std::string, size_t> index_;
  size_t opened_ = kNone, asked_ = kNone;
  bool marked_only_ = false, full_ = true;  // what the last run asked for
  bool apart_ = true;
};

}  // namespace kelm::mail
