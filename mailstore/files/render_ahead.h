// Rendering a mail store's messages ahead of their opens. The engine opens a
// folder's messages one after the other in the order they were listed, and
// rendering one (MIME parsing, charset conversion) is most of its open: while
// the engine reads one message, a thread of the mail system's own renders the
// next few. An item is a message by its file, its place in that file and the
// flags that change its rendering. An open takes a rendering made ahead only
// for the very bytes it read itself for that item, so what it gives is what
// rendering them then would have given; anything else it renders itself. A
// worker count of 1 (platform/registry/worker_count.h: KELM_THREADS, or the
// setting "Threads"), which has the engine read on its caller's thread alone,
// keeps every rendering on the caller's thread too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mailstore/files/mbox_text.h"

namespace kelm::mail {

struct TAheadItem {
  std::string file;
  uint64_t position = 0;
  uint32_t flags = 0;

  bool operator==(const TAheadItem& o) const { return position == o.position && flags == o.flags && file == o.file; }
};

class TRenderAhead {
 public:
  // Reads and renders items on the rendering thread; one is made for the
  // thread, so it may keep its files open between items.
  class Source {
   public:
    virtual ~Source() = default;
    // The bytes an open of the item reads and their rendering; false when
    // there is no such item.
    virtual bool Render(const TAheadItem& item, std::string* bytes, TMboxRendered* out) = 0;
  };
  using MakeSource = std::function<std::unique_ptr<Source>()>;

  explicit TRenderAhead(MakeSource make) : make_(std::move(make)) {}
  ~TRenderAhead() { Stop(); }
  TRenderAhead(const TRenderAhead&) = delete;
  TRenderAhead& operator=(const TRenderAhead&) = delete;

  // A listing starts; each message it gives is Listed, in its order.
  void Listing_Starts();
  void Listed(TAheadItem item);

  // The open of `item`, whose bytes it read: the rendering made ahead of
  // exactly those bytes, if any (true). When this open follows the open of
  // the item listed before it, the next items are rendered ahead.
  bool Take(const TAheadItem& item, std::string_view bytes, TMboxRendered* out);

  // The open of `item` in its turn where its rendering is not wanted now:
  // what Take does to the turn, without waiting; the item's rendering stays
  // for Parse_Of.
  void Passed(const TAheadItem& item);

  // The parse a rendering ahead made of exactly these bytes of the item (null:
  // none), for an open of its parts that comes before the item's own open;
  // the rendering stays for that open.
  std::shared_ptr<const MailMessage> Parse_Of(const TAheadItem& item, std::string_view bytes);

  // A parse the caller is done with: let go of on the thread (taking a
  // message's parse apart costs nearly what making it did).
  void Dispose(std::shared_ptr<const MailMessage> parsed);

  // Ends the thread; what was rendered ahead and the listing go.
  void Stop();

  // Messages rendered ahead of the one opened.
  static constexpr size_t kAhead = 6;

 private:
  struct Job {
    TAheadItem item;
    bool done = false, ok = false;
    std::string bytes;
    TMboxRendered rendered;
  };
  static std::string Lookup(const TAheadItem& item);
  void Work();
  void Ask_After(size_t index);
  void Turn(const TAheadItem& item);

  MakeSource make_;
  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
  // In listing order: those done, the one in hand, those waiting.
  std::deque<std::unique_ptr<Job>> jobs_;
  std::vector<std::shared_ptr<const MailMessage>> disposed_;
  bool stop_ = false;
  std::thread thread_;
  // The last listing; where each of its items stands in it; the index of the
  // item opened last (none: the size) and of the last one asked for.
  std::vector<TAheadItem> listed_;
  std::unordered_map<std::string, size_t> where_;
  size_t opened_ = 0, asked_ = 0;
  bool apart_ = true;  // renderings may be made on the thread (the worker count is not 1)
};

}  // namespace kelm::mail
