/*
 * Keeps the process-wide table that maps a window handle to its procedure, context and owning
 * thread's queue. Creating a window attaches the calling thread by giving it a queue; destroying
 * one removes the entry first and then empties the owner's queue of what was meant for it. Queries
 * work on a copy of the entry taken under the table's mutex, so the answer may be out of date once
 * they return.
 */
#include "platform/win/window.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/win/thread_queue.h"

namespace kelm::plat {

using internal::ThreadQueue;
using internal::WindowEntry;

namespace {

// The process-wide table. Handles count up from 1 and are never reused, so a
// stale handle can never reach a newer window.
struct WindowTable {
  // Guards both the map and the handle counter.
  std::mutex mu;
  std::unordered_map<HWND, WindowEntry> windows;
  HWND next = 1;
};

WindowTable& Table() {
  static WindowTable* table = new WindowTable;  // never destroyed: threads may outlive static destruction
  return *table;
}

// Drops what is queued for hwnd on its owner; waiting senders get 0.
void PurgeQueued(ThreadQueue& queue, HWND hwnd) {
  // Calls are gathered here and answered after the lock is released: CompleteSend locks the
  // sender's queue, and if that were this same queue, the thread would block on a mutex it already
  // holds.
  std::vector<std::shared_ptr<internal::SendCall>> dropped;
  {
    std::lock_guard<std::mutex> lock(queue.mu);
    for (auto it = queue.sends.begin(); it != queue.sends.end();) {
      if ((*it)->hwnd == hwnd) {
        dropped.push_back(std::move(*it));
        it = queue.sends.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = queue.posts.begin(); it != queue.posts.end();)
      it = it->hwnd == hwnd ? queue.posts.erase(it) : it + 1;
  }
  for (auto& call : dropped) internal::CompleteSend(call, 0);
}

}  // namespace

HWND CreateWindow(WindowProc proc, void* context) {
  if (!proc) return 0;
  std::shared_ptr<ThreadQueue> owner = internal::CurrentQueue(true);
  WindowTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  HWND hwnd = t.next++;
  t.windows.emplace(hwnd, WindowEntry{proc, context, std::move(owner)});
  return hwnd;
}

// The entry goes first, so new lookups fail before the queue is purged. The table's lock is
// dropped before the queue's is taken, and the moved-out owner keeps the queue alive meanwhile.
bool DestroyWindow(HWND hwnd) {
  std::shared_ptr<ThreadQueue> owner;
  {
    WindowTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.windows.find(hwnd);
    if (it == t.windows.end()) return false;
    owner = std::move(it->second.owner);
    t.windows.erase(it);
  }
  PurgeQueued(*owner, hwnd);
  return true;
}

bool IsWindow(HWND hwnd) {
  WindowEntry entry;
  return internal::LookupWindow(hwnd, &entry);
}

// Null can mean either no such window or a window created with a null context.
void* GetWindowContext(HWND hwnd) {
  WindowEntry entry;
  return internal::LookupWindow(hwnd, &entry) ? entry.context : nullptr;
}

bool IsWindowOnCurrentThread(HWND hwnd) {
  WindowEntry entry;
  if (!internal::LookupWindow(hwnd, &entry)) return false;
  // Passing false avoids attaching a thread just because it asked; without a queue it gets null,
  // which matches no owner.
  return entry.owner == internal::CurrentQueue(false);
}

bool SetWindowProc(HWND hwnd, WindowProc proc, void* context, WindowProc* old_proc, void** old_context) {
  if (!proc) return false;
  WindowTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.windows.find(hwnd);
  if (it == t.windows.end()) return false;
  // The old pair is read and the new one written under one lock, so a lookup cannot see a
  // procedure with the other's context.
  if (old_proc) *old_proc = it->second.proc;
  if (old_context) *old_context = it->second.context;
  it->second.proc = proc;
  it->second.context = context;
  return true;
}

WindowProc GetWindowProc(HWND hwnd) {
  WindowEntry entry;
  return internal::LookupWindow(hwnd, &entry) ? entry.proc : nullptr;
}

namespace internal {

bool LookupWindow(HWND hwnd, WindowEntry* entry) {
  if (hwnd == 0) return false;
  WindowTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.windows.find(hwnd);
  if (it == t.windows.end()) return false;
  *entry = it->second;
  return true;
}

void RemoveWindowsOf(const ThreadQueue* queue) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  std::erase_if(t.windows, [queue](const auto& kv) { return kv.second.owner.get() == queue; });
}

}  // namespace internal

}  // namespace kelm::plat
