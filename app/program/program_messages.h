// The messages between the search program and the indexer, and the window
// of a program that the other one addresses.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/process_windows.h"

namespace kelm {

using plat::LPARAM;
using plat::LRESULT;
using plat::MSGID;
using plat::WPARAM;

constexpr MSGID WM_FORMREADY = 1034;         // search program to itself
constexpr MSGID WM_ACTIONPENDING = 1035;     // search program to itself
constexpr MSGID WM_RELOADSCHEDULE = 1044;    // to the indexer: read the schedule again
constexpr MSGID WM_CLOSEINDEXER = 1045;      // to the indexer: end
constexpr MSGID WM_INDEXRUNFINISHED = 1046;  // indexer to search programs
constexpr MSGID WM_STARTINDEXRUN = 1047;     // progress window to itself
constexpr MSGID WM_SELECTMAILSTORE = 2011;   // indexer to a search program (sent): 0 Outlook, 1 OE
constexpr MSGID WM_INDEXRUNSTARTING = 2012;  // indexer to search programs

constexpr const char* kSearchProgram = "KELMEMAIL.EXE";
constexpr const char* kSearchWindowClass = "TKELMemailMainForm";
constexpr const char* kIndexerProgram = "KELMEMAILINDEXER.EXE";
constexpr const char* kIndexerWindowClass = "TKELMemailIndexerMainForm";
constexpr const char* kIndexerCaption = "KELMemailIndexer";

// A window of this program that the other program reaches. Messages run on
// the main thread from the Qt event loop; only the listed numbers arrive.
class ProgramWindow : public QObject {
 public:
  using Handler = std::function<LRESULT(MSGID msg, WPARAM wparam, LPARAM lparam)>;
  ProgramWindow(const std::string& program, const std::string& window_class, const std::string& caption,
                std::vector<MSGID> accepted, Handler handler, QObject* parent = nullptr);
  ~ProgramWindow() override;
  // False when other processes cannot reach it (messages to itself still work).
  bool published() const;
  plat::HWND hwnd() const { return hwnd_; }
  // The longest a send from another process waits for this thread.
  void set_send_limit(unsigned ms) { publisher_.SetSendLimit(ms); }

 private:
  static LRESULT Proc(void* context, plat::HWND, MSGID msg, WPARAM wparam, LPARAM lparam);
  Handler handler_;
  plat::HWND hwnd_ = 0;
  plat::WindowPublisher publisher_;
};

// Posts to every search program main window; how many took it. Failures are
// not errors: no search program may be running.
int NotifySearchPrograms(MSGID msg);
// Posts to the indexer's window (class and caption as the indexer
// publishes them); false when no indexer runs.
bool PostToIndexer(MSGID msg);

}  // namespace kelm
