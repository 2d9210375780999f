// Rendering a mailbox's messages ahead of their opens. The engine opens a
// folder's messages one after the other in the order they were listed, and
// rendering one (MIME parsing, charset conversion) is most of its open: while
// the engine reads one message, a thread of the mailbox system's own renders
// the next few. An open takes a rendering made ahead only for the very bytes
// it read itself at that position, so what it gives is what rendering them
// then would have given; anything else it renders itself. A worker count of
// 1 (platform/registry/worker_count.h: KELM_THREADS, or the setting
// "Threads"), which has the engine read on its caller's thread alone, keeps
// every rendering on the caller's thread too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mailstore/files/mbox_file.h"
#include "mailstore/files/mbox_text.h"

namespace kelm::mail {

class TMboxRenderAhead {
 public:
  // Reads the bytes of the message at a position of an open mailbox (and its
  // date); false when there is none.
  using ReadMessage = bool (*)(TMboxFile& file, bool jmf6, int64_t position, std::string* bytes, int32_t* date);

  explicit TMboxRenderAhead(ReadMessage read) : read_(read) {}
  ~TMboxRenderAhead() { Stop(); }
  TMboxRenderAhead(const TMboxRenderAhead&) = delete;
  TMboxRenderAhead& operator=(const TMboxRenderAhead&) = delete;

  // A listing of the mailbox `path` starts; each message it gives is Listed.
  void Listing_Starts(const std::string& path);
  void Listed(const std::string& path, int64_t position);

  // The open of the message at `position` of `path` (opened as `file`), whose
  // bytes it read: the rendering made ahead of exactly those bytes, if any
  // (true). When this open follows the open of the message listed before it,
  // the next messages are rendered ahead.
  bool Take(const std::string& file, const std::string& path, bool jmf6, int64_t position, std::string_view bytes,
            bool attachment_text, TMboxRendered* out);

  // Ends the thread; what was rendered ahead goes.
  void Stop();

  // Messages rendered ahead of the one opened.
  static constexpr size_t kAhead = 6;

 private:
  struct Job {
    std::string file;
    int64_t position = 0;
    bool jmf6 = false, attachment_text = false;
    bool done = false, ok = false;
    std::string bytes;
    TMboxRendered rendered;
  };
  void Work();
  void Ask_After(const std::string& file, bool jmf6, bool attachment_text, size_t index);

  ReadMessage read_;
  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
  // In listing order: those done, the one in hand, those waiting.
  std::deque<std::unique_ptr<Job>> jobs_;
  bool stop_ = false;
  std::thread thread_;
  // The listing of the last mailbox listed; the index of the message opened
  // last in it (none: the size) and of the last one asked for.
  std::string listed_path_;
  std::vector<int64_t> listed_;
  size_t opened_ = 0, asked_ = 0;
  bool apart_ = true;  // renderings may be made on the thread (the worker count is not 1)
};

}  // namespace kelm::mail
