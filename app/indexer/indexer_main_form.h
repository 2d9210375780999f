// TKELMemailIndexerMainForm: the indexer's hidden main window. It owns the
// tray icon and its menu, the minute timer of the schedule, the window the
// search program's Options dialog addresses (1044 reload, 1045 close) and
// the runs of IndexerCore.
#pragma once

#include <QIcon>
#include <QString>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "app/indexer/indexer_core.h"
#include "app/indexer/sleep_watcher.h"
#include "app/program/program_messages.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace kelm {

class ProgramWindow;

class TKELMemailIndexerMainForm : public QObject {
 public:
  struct Options {
    bool use_tray = true;           // false: headless (no notification area)
    int tick_ms = 60000;            // the schedule timer
    std::function<TDateTime()> now;  // default: the system clock
    std::string program_folder;      // where the search program lies (default: ours)
  };
  explicit TKELMemailIndexerMainForm(Options options);
  ~TKELMemailIndexerMainForm() override;

  // The tray menu's items.
  void KELMemailMenuItemClick();
  void UpdateIndexNowMenuItemClick();
  void URLMenuItemClick();
  // Ends the program; during a run, once the run is over.
  void ExitMenuItemClick();

  // Activates the search program, or starts it with "/MSO" (0), "/MSOE" (1)
  // or nothing (2). False, and the user told, when it could not be started.
  bool LaunchSearchProgram(int kind);
  // A click (or double click) on the tray icon opens the search program;
  // its menu comes with the other button.
  void TrayIconActivated(int reason);
  // Tells the user that a hand-off to another program failed (default: a
  // message of the tray icon, or a message box without one).
  std::function<void(const QString& text)> on_hand_off_failed;

  IndexerCore& core() { return core_; }
  QSystemTrayIcon* tray() const { return tray_; }
  QMenu* menu() const { return menu_.get(); }
  bool quit_pending() const { return quit_pending_; }
  bool published() const;
  SleepWatcher* sleep_watcher() const { return sleep_; }
  // Called when the program should end (default: the application quits).
  std::function<void()> on_quit;

 private:
  LRESULT HandleMessage(MSGID msg);
  void SetAnimated(bool on);
  void ShowIcon();
  void Quit();
  void CheckClockJump();
  void ReportFailure(const std::string& store, const std::string& error);
  void ReportNotRead(const std::string& store, const std::string& line);

  Options options_;
  IndexerCore core_;
  std::unique_ptr<ProgramWindow> window_;
  SleepWatcher* sleep_ = nullptr;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* tray_ = nullptr;
  QTimer timer_;
  QTimer animation_;
  QIcon frames_[2];
  int frame_ = 0;
  bool quit_pending_ = false;
  int64_t last_wall_ = 0, last_mono_ = 0;
};

// Whether a running search program is reused: "SingleInstance" under
// "Software\Quorvel\KELM\6.0\EMAIL.SEARCH"; true when absent.
bool SingleInstanceEnabled();
// Tells a running search program to come forward (and to select a store for
// kinds 0 and 1); false when none runs.
bool ActivateRunningSearchProgram(int kind);

// The log of background runs: the user data folder's "KELMemailIndexer.log".
void AppendIndexerLog(const std::string& line);
// The log's path (made_folder false: without making the data folder).
std::string IndexerLogFile(bool make_folder = true);

}  // namespace kelm
