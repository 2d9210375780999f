// Preparing a mail store's items ahead of their opens. The engine opens a
// listing's items one after the other in the order they were listed, from
// its one calling thread; while it reads one, a thread of the mail system's
// own (or a few) prepares the next few (a message read, parsed and rendered,
// its parts decoded) through a source the system gives. An open takes what was
// prepared for its own item, else does the work itself; a system that takes
// only what was made of the very bytes its open read gives what the work
// would have made then. A worker count of 1 (platform/registry/worker_count.h:
// KELM_THREADS, or the setting "Threads"), which has the engine read on its
// caller's thread alone, keeps all the work on the caller's thread too.
//
// Items are known by a key. A run of opens follows the listing: all of it, or
// only its marked items (`marked_only`: the scan opens only the attachments),
// and wants them prepared in full or not (`full`); an open asks for the next
// items only in its turn (the item after the last one the run opened, or the
// first item of a run), so that scattered opens (an UPDATE's) cost no work
// for items never opened.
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
#include <vector>

#include "platform/registry/worker_count.h"

namespace kelm::mail {

template <class Item, class Prepared>
class TReadAhead {
 public:
  // Prepares items on a thread; one is made for each thread, so it may keep
  // its files open between items.
  class Source {
   public:
    virtual ~Source() = default;
    // False when it cannot (the open then does the work itself).
    virtual bool Prepare(const Item& item, bool full, Prepared* out) = 0;
  };
  using MakeSource = std::function<std::unique_ptr<Source>()>;

  // `ahead` items prepared after the one opened, by up to `threads` threads
  // (one where the source's work goes under a lock of its own).
  TReadAhead(MakeSource make, size_t ahead, size_t threads = 1)
      : make_(std::move(make)), ahead_(ahead), threads_wanted_(std::max<size_t>(threads, 1)) {}
  ~TReadAhead() { Stop(); }
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // A listing that replaces the one before starts (a system that keeps its
  // listings lists on without it).
  void Listing_Starts() {
    {
      // What was asked goes; one in the thread's hands is left to finish,
      // known by no key.
      std::lock_guard<std::mutex> lock(mu_);
      Drop_If([](const Job&) { return true; });
      for (const auto& j : jobs_) {
        j->key.clear();
        j->index = 0;
      }
      asked_ = kNone;
    }
    listed_.clear();
    index_.clear();
    opened_ = kNone;
  }

  // An item listed, after those listed before it.
  void Listed(const std::string& key, Item item, bool marked = false) {
    if (listed_.empty()) apart_ = plat::Worker_Count_Setting() != 1;  // read once a run of listings
    index_[key] = listed_.size();
    listed_.push_back({key, std::move(item), marked});
  }

  // The open of `key`: what was prepared for it, valid until the next call
  // (null: nothing; the open does the work). An open in its turn has the next
  // items of its run prepared.
  Prepared* Take(const std::string& key, bool marked_only = false, bool full = true) {
    Prepared* got = nullptr;
    const size_t at = Index_Of(key);
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (taken_ && taken_->key == key) {
        // Another open of the item taken last (a message, then its parts).
        if (taken_->full || !full) got = &taken_->prepared;
      } else if (Job* j = Wait_For(lock, key)) {
        const auto it =
            std::find_if(jobs_.begin(), jobs_.end(), [&](const std::unique_ptr<Job>& o) { return o.get() == j; });
        std::unique_ptr<Job> own = std::move(*it);
        jobs_.erase(it);
        Drop_Done_Before(at);
        if (own->ok && (own->full || !full)) {
          std::swap(taken_, own);
          got = &taken_->prepared;
        }
        Let_Go(std::move(own));
      } else {
        Drop_Done_Before(at);
      }
    }
    Turn(at, marked_only, full);
    return got;
  }

  // The turn of `key` where nothing of it is wanted now: what Take does to
  // the run, without waiting; what was prepared for it stays for Peek.
  void Passed(const std::string& key, bool marked_only = false, bool full = true) {
    const size_t at = Index_Of(key);
    {
      std::lock_guard<std::mutex> lock(mu_);
      Drop_Done_Before(at);
    }
    Turn(at, marked_only, full);
  }

  // What was prepared for `key` (waiting for it when it is in hand), without
  // taking its turn: it stays for the item's own open. Valid until the next call.
  Prepared* Peek(const std::string& key) {
    std::unique_lock<std::mutex> lock(mu_);
    if (taken_ && taken_->key == key) return &taken_->prepared;
    Job* j = Wait_For(lock, key);
    return j && j->ok ? &j->prepared : nullptr;
  }

  // Something the caller is done with, let go of on the thread (taking a
  // message's parse apart costs nearly what making it did).
  void Dispose(std::shared_ptr<const void> done_with) {
    if (!done_with) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (threads_.empty()) return;  // no thread: it goes here, as the lock is let go
      disposed_.push_back(std::move(done_with));
    }
    work_cv_.notify_one();
  }

  // Ends the thread; what was prepared and the listing go.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    work_cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    std::lock_guard<std::mutex> lock(mu_);
    threads_.clear();
    jobs_.clear();
    taken_.reset();
    disposed_.clear();
    stop_ = false;
    listed_.clear();
    index_.clear();
    opened_ = asked_ = kNone;
  }

 private:
  static constexpr size_t kNone = ~size_t{0};
  struct Listing {
    std::string key;
    Item item;
    bool marked;
  };
  struct Job {
    std::string key;
    size_t index = 0;  // in listed_
    Item item;         // a copy: a listing may start anew while the thread works
    bool full = false, started = false, done = false, ok = false;
    Prepared prepared;
  };

  size_t Index_Of(const std::string& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? kNone : it->second;
  }

  // The job of `key`, once a thread is done with it (null: none).
  Job* Wait_For(std::unique_lock<std::mutex>& lock, const std::string& key) {
    const auto it =
        std::find_if(jobs_.begin(), jobs_.end(), [&](const std::unique_ptr<Job>& j) { return j->key == key; });
    if (it == jobs_.end()) return nullptr;
    Job* j = it->get();
    done_cv_.wait(lock, [&] { return j->done || threads_.empty(); });
    return j->done ? j : nullptr;
  }

  // Jobs not wanted now go, those in a thread's hands when they are done.
  template <class Unwanted>
  void Drop_If(Unwanted unwanted) {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (((*it)->done || !(*it)->started) && unwanted(**it)) {
        Let_Go(std::move(*it));
        it = jobs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Items before the one opened are not wanted now.
  void Drop_Done_Before(size_t index) {
    if (index != kNone) Drop_If([&](const Job& j) { return j.index < index; });
  }

  void Forget_Waiting() {
    std::lock_guard<std::mutex> lock(mu_);
    Drop_If([](const Job& j) { return !j.started; });
    asked_ = kNone;
  }

  // A job goes on a thread, where there is one: what it made may be large,
  // and the caller's thread is the one the engine waits for.
  void Let_Go(std::unique_ptr<Job> j) {
    if (j && !threads_.empty()) disposed_.push_back(std::shared_ptr<const void>(std::move(j)));
  }

  bool Follows(size_t i) const { return !marked_only_ || listed_[i].marked; }

  // The first item after `index` that the run follows (the listing's size: none).
  size_t Next_After(size_t index) const {
    size_t i = index == kNone ? 0 : index + 1;
    while (i < listed_.size() && !Follows(i)) ++i;
    return i;
  }

  void Turn(size_t index, bool marked_only, bool full) {
    if (index == kNone || index == opened_) return;  // unknown, or the item opened last again
    if (marked_only != marked_only_ || full != full_) {
      // Other wants: a new run (the scan's, then the reading's); what was
      // asked for the last one is not wanted.
      Forget_Waiting();
      marked_only_ = marked_only;
      full_ = full;
      opened_ = kNone;
    }
    const bool in_turn = index == Next_After(opened_);
    opened_ = index;
    if (in_turn) Ask_After(index);
  }

  void Ask_After(size_t index) {
    if (!apart_) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      size_t n = static_cast<size_t>(
          std::count_if(jobs_.begin(), jobs_.end(), [&](const std::unique_ptr<Job>& j) { return j->index > index; }));
      size_t i = Next_After(asked_ == kNone || asked_ <= index ? index : asked_ - 1);
      for (; n < ahead_ && i < listed_.size(); i = Next_After(i), ++n) {
        auto j = std::make_unique<Job>();
        j->key = listed_[i].key;
        j->index = i;
        j->item = listed_[i].item;
        j->full = full_;
        jobs_.push_back(std::move(j));
      }
      asked_ = i;
    }
    if (threads_.empty()) {
      std::lock_guard<std::mutex> lock(mu_);
      try {
        while (threads_.size() < threads_wanted_) threads_.emplace_back(&TReadAhead::Run, this);
      } catch (const std::system_error&) {
        // No thread: every open does its own work.
        if (threads_.empty()) jobs_.clear();
      }
    }
    work_cv_.notify_all();
  }

  Job* Next_Job() const {
    for (const auto& j : jobs_)
      if (!j->started) return j.get();
    return nullptr;
  }

  void Run() {
    std::unique_ptr<Source> source;
    try {
      source = make_();
    } catch (...) {
      source.reset();
    }
    for (;;) {
      Job* j = nullptr;
      std::vector<std::shared_ptr<const void>> disposed;
      {
        std::unique_lock<std::mutex> lock(mu_);
        work_cv_.wait(lock, [&] { return stop_ || !disposed_.empty() || Next_Job(); });
        if (stop_) return;
        disposed.swap(disposed_);
        j = Next_Job();
        if (j) j->started = true;
      }
      disposed.clear();
      if (!j) continue;
      Prepared prepared;
      bool ok = false;
      try {
        ok = source && source->Prepare(j->item, j->full, &prepared);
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

  MakeSource make_;
  size_t ahead_;
  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
  // In listing order: those done, the one in hand, those waiting.
  std::deque<std::unique_ptr<Job>> jobs_;
  std::unique_ptr<Job> taken_;
  std::vector<std::shared_ptr<const void>> disposed_;
  bool stop_ = false;
  const size_t threads_wanted_;
  std::vector<std::thread> threads_;
  // Touched by the caller's thread alone (the threads read only their jobs).
  std::vector<Listing> listed_;
  std::unordered_map<std::string, size_t> index_;
  // The index of the item the run opened last, and the one after the last
  // asked for (none: kNone).
  size_t opened_ = kNone, asked_ = kNone;
  bool marked_only_ = false, full_ = true;  // what the run asks for
  bool apart_ = true;  // work may be done on the thread (the worker count is not 1)
};

}  // namespace kelm::mail
