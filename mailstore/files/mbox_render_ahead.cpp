#include "mailstore/files/mbox_render_ahead.h"

#include <algorithm>
#include <system_error>

#include "platform/registry/worker_count.h"

namespace kelm::mail {

void TMboxRenderAhead::Listing_Starts(const std::string& path) {
  listed_path_ = path;
  listed_.clear();
  opened_ = asked_ = 0;
  // The setting is read once a listing: the opens of its messages follow.
  apart_ = plat::Worker_Count_Setting() != 1;
}

void TMboxRenderAhead::Listed(const std::string& path, int64_t position) {
  if (path == listed_path_) listed_.push_back(position);
}

bool TMboxRenderAhead::Take(const std::string& file, const std::string& path, bool jmf6, int64_t position,
                            std::string_view bytes, bool attachment_text, TMboxRendered* out) {
  bool got = false;
  {
    std::unique_lock<std::mutex> lock(mu_);
    const auto it = std::find_if(jobs_.begin(), jobs_.end(),
                                 [&](const std::unique_ptr<Job>& j) { return j->position == position && j->file == file; });
    if (it != jobs_.end()) {
      Job* j = it->get();
      // The thread renders in listing order: once this one is done, so are
      // those before it.
      done_cv_.wait(lock, [&] { return j->done || !thread_.joinable(); });
      if (j->done && j->ok && j->attachment_text == attachment_text && j->bytes == bytes) {
        *out = std::move(j->rendered);
        got = true;
      }
      if (j->done) jobs_.erase(jobs_.begin(), it + 1);
    } else {
      // Renderings of messages not opened in turn are not wanted.
      while (!jobs_.empty() && jobs_.front()->done) jobs_.pop_front();
    }
  }
  // Where the message stands in the last listing: the one after the last
  // opened, as a run of reading opens them, or found by its position.
  size_t index = listed_.size();
  if (path == listed_path_) {
    if (opened_ + 1 < listed_.size() && listed_[opened_ + 1] == position) {
      index = opened_ + 1;
    } else if (const auto at = std::lower_bound(listed_.begin(), listed_.end(), position);
               at != listed_.end() && *at == position) {
      index = static_cast<size_t>(at - listed_.begin());
    }
  }
  const bool in_turn = index < listed_.size() && index > 0 && opened_ == index - 1;
  opened_ = index;
  if (in_turn) Ask_After(file, jmf6, attachment_text, index);
  return got;
}

void TMboxRenderAhead::Ask_After(const std::string& file, bool jmf6, bool attachment_text, size_t index) {
  // One thread, as the engine is told to read with: nothing apart.
  if (!apart_) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = std::max(asked_, index + 1); i <= index + kAhead && i < listed_.size(); ++i) {
      auto j = std::make_unique<Job>();
      j->file = file;
      j->position = listed_[i];
      j->jmf6 = jmf6;
      j->attachment_text = attachment_text;
      jobs_.push_back(std::move(j));
      asked_ = i + 1;
    }
  }
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&TMboxRenderAhead::Work, this);
    } catch (const std::system_error&) {
      // No thread: every open renders its own message.
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.clear();
      return;
    }
  }
  work_cv_.notify_one();
}

void TMboxRenderAhead::Work() {
  TMboxFile f;
  std::string open;
  for (;;) {
    Job* j = nullptr;
    {
      std::unique_lock<std::mutex> lock(mu_);
      work_cv_.wait(lock, [&] {
        if (stop_) return true;
        for (const auto& w : jobs_)
          if (!w->done) return true;
        return false;
      });
      if (stop_) return;
      for (const auto& w : jobs_)
        if (!w->done) {
          j = w.get();
          break;
        }
    }
    std::string bytes;
    TMboxRendered rendered;
    bool ok = false;
    try {
      if (open != j->file || !f.IsOpen()) {
        open.clear();
        if (f.Open(j->file)) open = j->file;
      }
      int32_t date = 0;
      ok = !open.empty() && read_(f, j->jmf6, j->position, &bytes, &date);
      if (ok) rendered = MboxRenderMessage(bytes, j->attachment_text);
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

void TMboxRenderAhead::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mu_);
  jobs_.clear();
  stop_ = false;
  thread_ = std::thread();
  listed_path_.clear();
  listed_.clear();
  opened_ = asked_ = 0;
}

}  // namespace kelm::mail
