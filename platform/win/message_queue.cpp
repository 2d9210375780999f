#include "platform/win/message_queue.h"

namespace kelm::plat {

// Provisional: sends and posts land with the window table.
LRESULT SendMessage(HWND, MSGID, WPARAM, LPARAM) { return 0; }
bool SendMessageTimeout(HWND, MSGID, WPARAM, LPARAM, unsigned, LRESULT* result) {
  if (result) *result = 0;
  return false;
}
bool PostMessage(HWND, MSGID, WPARAM, LPARAM) { return false; }
void AttachThread() {}
void DetachThread() {}
int QueueEventFd() { return -1; }
int DispatchMessages() { return 0; }
bool WaitMessage(int) { return false; }
void PumpUntil(const std::function<bool()>& done) { (void)done(); }
ProcedureExceptionHook SetProcedureExceptionHook(ProcedureExceptionHook) { return {}; }

}  // namespace kelm::plat
