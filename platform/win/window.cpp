#include "platform/win/window.h"

namespace kelm::plat {

// Provisional: the table lands with the message queue.
HWND CreateWindow(WindowProc, void*) { return 0; }
bool DestroyWindow(HWND) { return false; }
bool IsWindow(HWND) { return false; }
void* GetWindowContext(HWND) { return nullptr; }
bool IsWindowOnCurrentThread(HWND) { return false; }

}  // namespace kelm::plat
