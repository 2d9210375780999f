// Internal to the window layer: the message queue of one thread and the
// window table's view of it. Not for use outside platform/win.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/win/win_types.h"

namespace kelm::plat::internal {

class ThreadQueue;

// A send waiting for its owner thread. done and result are guarded by the
// sender's queue mutex, so the sender waits on one condition for both its
// reply and sends addressed to it.
struct SendCall {
  HWND hwnd;
  MSGID msg;
  WPARAM wparam;
  LPARAM lparam;
  std::shared_ptr<ThreadQueue> sender;
  bool done = false;
  LRESULT result = 0;
};

struct PostedMessage {
  HWND hwnd;
  MSGID msg;
  WPARAM wparam;
  LPARAM lparam;
};

class ThreadQueue {
 public:
  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Wakes the owner: its condition and its eventfd. Call without mu held.
  void Signal();
  // Resets the eventfd (the queue itself is not touched).
  void ClearSignal();

  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::shared_ptr<SendCall>> sends;  // guarded by mu
  std::deque<PostedMessage> posts;              // guarded by mu
  bool alive = true;                            // guarded by mu; false once the thread detached
  const int event_fd;  // -1 when no descriptor was left
};

// Hands the reply to a waiting sender.
void CompleteSend(const std::shared_ptr<SendCall>& call, LRESULT result);

// The calling thread's queue; created (the thread attached) when create is set.
std::shared_ptr<ThreadQueue> CurrentQueue(bool create);

// Detaches a thread's queue (message_queue.cpp); TakeCurrentQueue empties the
// calling thread's slot.
void DetachQueue(std::shared_ptr<ThreadQueue> queue);
std::shared_ptr<ThreadQueue> TakeCurrentQueue();

// Window table services for the queue.
struct WindowEntry {
  WindowProc proc = nullptr;
  void* context = nullptr;
  std::shared_ptr<ThreadQueue> owner;
};
bool LookupWindow(HWND hwnd, WindowEntry* entry);
// Removes every window of the queue (its thread is detaching).
void RemoveWindowsOf(const ThreadQueue* queue);

}  // namespace kelm::plat::internal
