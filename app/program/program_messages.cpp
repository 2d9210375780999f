/*
 * Gives a program a window that other processes can find, and posts messages to such windows.
 * ProgramWindow makes sure the pump exists, creates the window and then publishes its handle;
 * arriving messages go through Proc to the handler.
 */
#include "app/program/program_messages.h"

#include "app/program/message_pump.h"
#include "platform/win/window.h"

namespace kelm {

ProgramWindow::ProgramWindow(const std::string& program, const std::string& window_class,
                             const std::string& caption, std::vector<MSGID> accepted, Handler handler,
                             QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
  EnsureMessagePump();
  // Proc gets this object back as its context, and handler_ is already set by the time a message
  // can arrive.
  hwnd_ = plat::CreateWindow(&ProgramWindow::Proc, this);
  publisher_.Publish(hwnd_, program, window_class, caption, std::move(accepted));
}

ProgramWindow::~ProgramWindow() {
  // The window goes first: a send another process has in flight then ends
  // at once (with 0) instead of holding the withdrawal until its limit.
  plat::DestroyWindow(hwnd_);
  publisher_.Withdraw();
}

bool ProgramWindow::published() const { return publisher_.IsPublished(); }

LRESULT ProgramWindow::Proc(void* context, plat::HWND, MSGID msg, WPARAM wparam, LPARAM lparam) {
  auto* self = static_cast<ProgramWindow*>(context);
  return self->handler_ ? self->handler_(msg, wparam, lparam) : 0;
}

int NotifySearchPrograms(MSGID msg) {
  return plat::BroadcastRemoteMessage(kSearchProgram, kSearchWindowClass, msg, 0, 0);
}

bool PostToIndexer(MSGID msg) {
  // A window with another caption, or one that refuses the post, is passed over; the first to take
  // it ends the search.
  for (const plat::RemoteWindow& w : plat::FindRemoteWindows("", kIndexerWindowClass))
    if (w.caption == kIndexerCaption && plat::PostRemoteMessage(w, msg, 0, 0)) return true;
  return false;
}

}  // namespace kelm
