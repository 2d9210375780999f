// The process-wide window table. A window is a small-integer handle naming a
// procedure, its context pointer and the thread that owns it; messages to the
// window run on that thread (see message_queue.h).
#pragma once

#include "platform/win/win_types.h"

namespace kelm::plat {

// Creates a window owned by the calling thread (which becomes a message owner,
// see AttachThread). Returns its handle, never 0 unless proc is null. Handles
// are not reused while the process runs.
HWND CreateWindow(WindowProc proc, void* context);

// Removes the window from the table. Sends and posts that have not yet run are
// dropped (a waiting sender gets 0). The context is not touched: it belongs to
// whoever created the window. Any thread may destroy a window; false when the
// handle names no window.
bool DestroyWindow(HWND hwnd);

// True while hwnd names a live window (its owner thread has not ended).
bool IsWindow(HWND hwnd);

// The context pointer given at creation; nullptr for an unknown handle.
void* GetWindowContext(HWND hwnd);

// True when hwnd is a live window owned by the calling thread.
bool IsWindowOnCurrentThread(HWND hwnd);

// Subclassing: puts another procedure and context on a window; messages from
// then on reach the new procedure, which passes on what it does not handle by
// calling the old one with the old context (both given back, when asked for).
// False, with nothing changed, for an unknown window or a null procedure.
bool SetWindowProc(HWND hwnd, WindowProc proc, void* context, WindowProc* old_proc = nullptr,
                   void** old_context = nullptr);
// The window's procedure now; nullptr for an unknown handle.
WindowProc GetWindowProc(HWND hwnd);

}  // namespace kelm::plat
