#include "platform/win/thread_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kelm::plat::internal {

namespace {

// Owns the thread's queue; its destructor at thread exit detaches the thread,
// so that sends to the thread's windows return 0 from then on.
struct ThreadSlot {
  std::shared_ptr<ThreadQueue> queue;
  ~ThreadSlot() {
    if (queue) DetachQueue(std::move(queue));
  }
};

thread_local ThreadSlot t_slot;

}  // namespace

// Without a descriptor (the process ran out) the queue still works for
// threads that pump or send; only an event loop cannot watch it.
ThreadQueue::ThreadQueue() : event_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ThreadQueue::~ThreadQueue() {
  if (event_fd >= 0) close(event_fd);
}

void ThreadQueue::Signal() {
  cv.notify_all();
  if (event_fd < 0) return;
  uint64_t one = 1;
  // Fails only when the counter is saturated, which still reads as readable.
  while (write(event_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void ThreadQueue::ClearSignal() {
  if (event_fd < 0) return;
  uint64_t count;
  while (read(event_fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void CompleteSend(const std::shared_ptr<SendCall>& call, LRESULT result) {
  ThreadQueue& sender = *call->sender;
  {
    std::lock_guard<std::mutex> lock(sender.mu);
    call->done = true;
    call->result = result;
  }
  sender.cv.notify_all();
}

std::shared_ptr<ThreadQueue> CurrentQueue(bool create) {
  if (!t_slot.queue && create) t_slot.queue = std::make_shared<ThreadQueue>();
  return t_slot.queue;
}

// Detaching lives here because it must clear the thread's slot.
std::shared_ptr<ThreadQueue> TakeCurrentQueue() { return std::move(t_slot.queue); }

}  // namespace kelm::plat::internal
