#include "mailstore/files/render_ahead.h"

#include <algorithm>
#include <system_error>

#include "platform/registry/worker_count.h"

namespace kelm::mail {

std::string TRenderAhead::Lookup(const TAheadItem& item) {
  std::string k = item.file;
  k += '\0';
  k += std::to_string(item.position);
  k += '\0';
  k += std::to_string(item.flags);
  return k;
}

void TRenderAhead::Listing_Starts() {
  listed_.clear();
  where_.clear();
  opened_ = asked_ = 0;
  // The setting is read once a listing: the opens of its messages follow.
  apart_ = plat::Worker_Count_Setting() != 1;
}

void TRenderAhead::Listed(TAheadItem item) {
  where_.emplace(Lookup(item), listed_.size());
  listed_.push_back(std::move(item));
}

bool TRenderAhead::Take(const TAheadItem& item, std::string_view bytes, TMboxRendered* out) {
  bool got = false;
  {
    std::unique_lock<std::mutex> lock(mu_);
    const auto it =
        std::find_if(jobs_.begin(), jobs_.end(), [&](const std::unique_ptr<Job>& j) { return j->item == item; });
    if (it != jobs_.end()) {
      Job* j = it->get();
      // The thread renders in listing order: once this one is done, so are
      // those before it.
      done_cv_.wait(lock, [&] { return j->done || !thread_.joinable(); });
      if (j->done && j->ok && j->bytes == bytes) {
        *out = std::move(j->rendered);
        got = true;
      }
      if (j->done) jobs_.erase(jobs_.begin(), it + 1);
    } else {
      // Renderings of messages not opened in turn are not wanted.
      while (!jobs_.empty() && jobs_.front()->done) jobs_.pop_front();
    }
  }
  Turn(item);
  return got;
}

void TRenderAhead::Passed(const TAheadItem& item) {
  {
    // Renderings of the items before it are not wanted; one still in hand
    // stays until the thread lets it go.
    std::lock_guard<std::mutex> lock(mu_);
    while (!jobs_.empty() && jobs_.front()->done && !(jobs_.front()->item == item)) jobs_.pop_front();
  }
  Turn(item);
}

// Where the item stands in the last listing: the one after the last opened,
// as a run of reading opens them, or found by its lookup. An item opened in
// its turn asks for the next ones.
void TRenderAhead::Turn(const TAheadItem& item) {
  size_t index = listed_.size();
  if (opened_ + 1 < listed_.size() && listed_[opened_ + 1] == item) {
    index = opened_ + 1;
  } else if (const auto at = where_.find(Lookup(item)); at != where_.end()) {
    index = at->second;
  }
  const bool in_turn = index < listed_.size() && index > 0 && opened_ == index - 1;
  opened_ = index;
  if (in_turn) Ask_After(index);
}

std::shared_ptr<const MailMessage> TRenderAhead::Parse_Of(const TAheadItem& item, std::string_view bytes) {
  std::unique_lock<std::mutex> lock(mu_);
  const auto it =
      std::find_if(jobs_.begin(), jobs_.end(), [&](const std::unique_ptr<Job>& j) { return j->item == item; });
  if (it == jobs_.end()) return nullptr;
  Job* j = it->get();
  done_cv_.wait(lock, [&] { return j->done || !thread_.joinable(); });
  if (!j->done || !j->ok || j->bytes != bytes) return nullptr;
  return j->rendered.message;
}

void TRenderAhead::Dispose(std::shared_ptr<const MailMessage> parsed) {
  if (!parsed) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!thread_.joinable()) return;  // no thread: it goes here
    disposed_.push_back(std::move(parsed));
  }
  work_cv_.notify_one();
}

void TRenderAhead::Ask_After(size_t index) {
  // One thread, as the engine is told to read with: nothing apart.
  if (!apart_) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = std::max(asked_, index + 1); i <= index + kAhead && i < listed_.size(); ++i) {
      auto j = std::make_unique<Job>();
      j->item = listed_[i];
      jobs_.push_back(std::move(j));
      asked_ = i + 1;
    }
  }
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&TRenderAhead::Work, this);
    } catch (const std::system_error&) {
      // No thread: every open renders its own message.
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.clear();
      return;
    }
  }
  work_cv_.notify_one();
}

void TRenderAhead::Work() {
  std::unique_ptr<Source> source;
  try {
    source = make_();
  } catch (...) {
    source.reset();
  }
  for (;;) {
    Job* j = nullptr;
    std::vector<std::shared_ptr<const MailMessage>> disposed;
    {
      std::unique_lock<std::mutex> lock(mu_);
      work_cv_.wait(lock, [&] {
        if (stop_ || !disposed_.empty()) return true;
        for (const auto& w : jobs_)
          if (!w->done) return true;
        return false;
      });
      if (stop_) return;
      disposed.swap(disposed_);
      for (const auto& w : jobs_)
        if (!w->done) {
          j = w.get();
          break;
        }
    }
    disposed.clear();
    if (!j) continue;
    std::string bytes;
    TMboxRendered rendered;
    bool ok = false;
    try {
      ok = source && source->Render(j->item, &bytes, &rendered);
    } catch (...) {
      ok = false;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      j->bytes = std::move(bytes);
      j->rendered = std::move(rendered);
      j->ok = ok;
      j->done = true;
    }
    done_cv_.notify_all();
  }
}

void TRenderAhead::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mu_);
  jobs_.clear();
  disposed_.clear();
  stop_ = false;
  thread_ = std::thread();
  listed_.clear();
  where_.clear();
  opened_ = asked_ = 0;
}

}  // namespace kelm::mail
