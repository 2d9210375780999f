#include "platform/win/message_queue.h"

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/win/thread_queue.h"

namespace kelm::plat {

using internal::CompleteSend;
using internal::PostedMessage;
using internal::SendCall;
using internal::ThreadQueue;
using internal::WindowEntry;

namespace {

std::mutex g_hook_mu;
ProcedureExceptionHook g_hook;

void ReportProcedureException(HWND hwnd, MSGID msg, std::exception_ptr error) {
  ProcedureExceptionHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hook_mu);
    hook = g_hook;
  }
  // Nothing may escape the queue, not even from the hook.
  try {
    if (hook) {
      hook(hwnd, msg, error);
      return;
    }
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window %ld: procedure failed on message %ld: %s\n",
                 static_cast<long>(hwnd), static_cast<long>(msg), e.what());
  } catch (...) {
    std::fprintf(stderr, "window %ld: procedure failed on message %ld\n",
                 static_cast<long>(hwnd), static_cast<long>(msg));
  }
}

// Runs a call another thread sent to one of this thread's windows.
void RunSend(const std::shared_ptr<ThreadQueue>& self, const std::shared_ptr<SendCall>& call) {
  WindowEntry w;
  if (!internal::LookupWindow(call->hwnd, &w) || w.owner != self) {
    CompleteSend(call, 0);
    return;
  }
  LRESULT result = 0;
  try {
    result = w.proc(w.context, call->hwnd, call->msg, call->wparam, call->lparam);
  } catch (...) {
    // The sender is released first, so a slow hook cannot hold it.
    CompleteSend(call, 0);
    ReportProcedureException(call->hwnd, call->msg, std::current_exception());
    return;
  }
  CompleteSend(call, result);
}

void RunPost(const std::shared_ptr<ThreadQueue>& self, const PostedMessage& m) {
  WindowEntry w;
  if (!internal::LookupWindow(m.hwnd, &w) || w.owner != self) return;
  try {
    w.proc(w.context, m.hwnd, m.msg, m.wparam, m.lparam);
  } catch (...) {
    ReportProcedureException(m.hwnd, m.msg, std::current_exception());
  }
}

enum class Ran { kNothing, kSend, kPost };

// Runs one queued send or, when allowed and no send waits, one post.
Ran RunOne(const std::shared_ptr<ThreadQueue>& self, bool allow_post) {
  std::unique_lock<std::mutex> lock(self->mu);
  if (!self->sends.empty()) {
    std::shared_ptr<SendCall> call = std::move(self->sends.front());
    self->sends.pop_front();
    lock.unlock();
    RunSend(self, call);
    return Ran::kSend;
  }
  if (allow_post && !self->posts.empty()) {
    PostedMessage m = self->posts.front();
    self->posts.pop_front();
    lock.unlock();
    RunPost(self, m);
    return Ran::kPost;
  }
  return Ran::kNothing;
}

// Queues a send to another thread and waits for its reply, running sends
// addressed to this thread meanwhile. A negative timeout waits without limit.
bool SendAcross(const WindowEntry& w, HWND hwnd, MSGID msg, WPARAM wparam, LPARAM lparam,
                long timeout_ms, LRESULT* result) {
  *result = 0;
  std::shared_ptr<ThreadQueue> self = internal::CurrentQueue(true);
  auto call = std::make_shared<SendCall>(SendCall{hwnd, msg, wparam, lparam, self});
  {
    std::lock_guard<std::mutex> lock(w.owner->mu);
    if (!w.owner->alive) return false;
    w.owner->sends.push_back(call);
  }
  w.owner->Signal();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(self->mu);
  for (;;) {
    if (call->done) {
      *result = call->result;
      return true;
    }
    if (!self->sends.empty()) {
      std::shared_ptr<SendCall> nested = std::move(self->sends.front());
      self->sends.pop_front();
      lock.unlock();
      RunSend(self, nested);
      lock.lock();
      continue;
    }
    auto ready = [&] { return call->done || !self->sends.empty(); };
    if (timeout_ms < 0) {
      self->cv.wait(lock, ready);
    } else if (!self->cv.wait_until(lock, deadline, ready)) {
      return false;  // the call stays queued and runs later; its reply is dropped
    }
  }
}

}  // namespace

LRESULT SendMessage(HWND hwnd, MSGID msg, WPARAM wparam, LPARAM lparam) {
  WindowEntry w;
  if (!internal::LookupWindow(hwnd, &w)) return 0;
  if (w.owner == internal::CurrentQueue(false)) return w.proc(w.context, hwnd, msg, wparam, lparam);
  LRESULT result;
  SendAcross(w, hwnd, msg, wparam, lparam, -1, &result);
  return result;
}

bool SendMessageTimeout(HWND hwnd, MSGID msg, WPARAM wparam, LPARAM lparam, unsigned timeout_ms,
                        LRESULT* result) {
  LRESULT ignored;
  if (!result) result = &ignored;
  *result = 0;
  WindowEntry w;
  if (!internal::LookupWindow(hwnd, &w)) return false;
  if (w.owner == internal::CurrentQueue(false)) {
    *result = w.proc(w.context, hwnd, msg, wparam, lparam);
    return true;
  }
  return SendAcross(w, hwnd, msg, wparam, lparam, static_cast<long>(timeout_ms), result);
}

bool PostMessage(HWND hwnd, MSGID msg, WPARAM wparam, LPARAM lparam) {
  WindowEntry w;
  if (!internal::LookupWindow(hwnd, &w)) return false;
  {
    std::lock_guard<std::mutex> lock(w.owner->mu);
    if (!w.owner->alive) return false;
    w.owner->posts.push_back(PostedMessage{hwnd, msg, wparam, lparam});
  }
  w.owner->Signal();
  return true;
}

void AttachThread() { internal::CurrentQueue(true); }

void DetachThread() {
  if (std::shared_ptr<ThreadQueue> queue = internal::TakeCurrentQueue())
    internal::DetachQueue(std::move(queue));
}

int QueueEventFd() { return internal::CurrentQueue(true)->event_fd; }

int DispatchMessages() {
  std::shared_ptr<ThreadQueue> self = internal::CurrentQueue(true);
  // Reset before taking messages: anything queued from here on signals again.
  self->ClearSignal();
  size_t post_budget;
  {
    std::lock_guard<std::mutex> lock(self->mu);
    post_budget = self->posts.size();
  }
  // Posts queued while these run wait for the next call, so a procedure that
  // posts to itself cannot keep this call from returning.
  int ran = 0;
  for (Ran r; (r = RunOne(self, post_budget > 0)) != Ran::kNothing; ++ran)
    if (r == Ran::kPost) --post_budget;
  return ran;
}

bool WaitMessage(int timeout_ms) {
  std::shared_ptr<ThreadQueue> self = internal::CurrentQueue(true);
  std::unique_lock<std::mutex> lock(self->mu);
  auto ready = [&] { return !self->sends.empty() || !self->posts.empty(); };
  if (timeout_ms < 0) {
    self->cv.wait(lock, ready);
    return true;
  }
  return self->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
}

void PumpUntil(const std::function<bool()>& done) {
  std::shared_ptr<ThreadQueue> self = internal::CurrentQueue(true);
  while (!done()) {
    if (RunOne(self, true) != Ran::kNothing) continue;
    self->ClearSignal();
    WaitMessage(-1);
  }
}

ProcedureExceptionHook SetProcedureExceptionHook(ProcedureExceptionHook hook) {
  std::lock_guard<std::mutex> lock(g_hook_mu);
  ProcedureExceptionHook previous = std::move(g_hook);
  g_hook = std::move(hook);
  return previous;
}

namespace internal {

void DetachQueue(std::shared_ptr<ThreadQueue> queue) {
  // Windows go first, so no new message can be addressed to the queue.
  RemoveWindowsOf(queue.get());
  std::deque<std::shared_ptr<SendCall>> sends;
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    queue->alive = false;
    sends.swap(queue->sends);
    queue->posts.clear();
  }
  for (auto& call : sends) CompleteSend(call, 0);
}

}  // namespace internal

}  // namespace kelm::plat
