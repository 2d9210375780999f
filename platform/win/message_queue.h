// Sending and posting messages between threads.
//
// Each thread that owns windows has a queue. A send from the owner thread
// calls the procedure directly. A send from another thread queues the call to
// the owner and waits; while it waits it runs sends that other threads address
// to its own windows, so two threads sending to each other do not deadlock.
// Posts are queued and run, in order, when the owner drains its queue: the Qt
// programs watch QueueEventFd() with a QSocketNotifier and call
// DispatchMessages(); threads without an event loop use PumpUntil().
//
// Exceptions never cross a queue. A procedure run from the queue (a posted
// message, or another thread's send) that throws is caught on the owner
// thread: a waiting sender gets 0, and the exception goes to the procedure
// exception hook on the owner thread (default: a line on stderr). A send on
// the owner thread itself is a plain call, so its exceptions reach the caller.
#pragma once

#include <exception>
#include <functional>

#include "platform/win/win_types.h"

namespace kelm::plat {

// Runs the window's procedure on its owner thread and returns its result.
// Returns 0 for an unknown or destroyed window, or when the owner thread ends
// before running the call.
LRESULT SendMessage(HWND hwnd, MSGID msg, WPARAM wparam, LPARAM lparam);

// As SendMessage, waiting at most timeout_ms (real time) for another thread's
// window; false (and *result 0) when the window is unknown, its thread ended or
// the time ran out. A call that timed out still runs later, its result unused.
bool SendMessageTimeout(HWND hwnd, MSGID msg, WPARAM wparam, LPARAM lparam,
                        unsigned timeout_ms, LRESULT* result);

// Queues the message to the window's owner thread; false for an unknown window
// or an ended thread. Posts from one thread arrive in the order posted.
bool PostMessage(HWND hwnd, MSGID msg, WPARAM wparam, LPARAM lparam);

// Makes the calling thread a message owner (idempotent; CreateWindow and a
// cross-thread SendMessage do it implicitly).
void AttachThread();

// Ends the calling thread's part in messaging: its windows are destroyed,
// waiting senders get 0, posted messages are dropped. Runs by itself when the
// thread exits. A later AttachThread starts afresh.
void DetachThread();

// An eventfd of the calling thread's queue, readable while messages are
// queued (the thread is attached on first call). Reading it is left to
// DispatchMessages. -1 when the process had no descriptor left when the
// queue was made; the queue then works without it.
int QueueEventFd();

// Runs every send queued to the calling thread and the posts queued before the
// call (posts queued meanwhile wait for the next call). Returns how many ran.
int DispatchMessages();

// Blocks until something is queued to the calling thread or timeout_ms passes
// (negative: no limit). True when something is queued.
bool WaitMessage(int timeout_ms);

// Dispatches messages until done() holds; done() is checked before waiting and
// after every message, so whatever makes it true should post or send to one of
// this thread's windows (or happen inside a procedure run here).
void PumpUntil(const std::function<bool()>& done);

// Receives exceptions thrown by procedures run from the queue, on the owner
// thread. Pass an empty function to restore the default. Returns the previous.
using ProcedureExceptionHook = std::function<void(HWND hwnd, MSGID msg, std::exception_ptr)>;
ProcedureExceptionHook SetProcedureExceptionHook(ProcedureExceptionHook hook);

}  // namespace kelm::plat
