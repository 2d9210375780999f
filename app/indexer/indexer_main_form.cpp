/*
 * Keeps the mail indexes up to date in the background, behind an optional tray icon and its menu.
 * The timer, the menu, messages from other programs and sleep announcements all act on one
 * IndexerCore, which calls back through its hooks to process events, animate the icon, log and
 * report. A run takes place inside a call and processes events meanwhile, so clicks and messages
 * can arrive in the middle of it. An exit asked for then is noted in quit_pending_ and carried out
 * once the core no longer runs. The search program is reached by a message to its window, or else
 * started as a new process.
 */
#include "app/indexer/indexer_main_form.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "app/components/engine_text.h"
#include "app/program/program_messages.h"
#include "app/program/program_settings.h"
#include "app/components/run_failure_text.h"
#include "app/program/user_folders.h"
#include "app/program/web_addresses.h"
#include "platform/registry/registry.h"

namespace kelm {

namespace {

constexpr const char* kTrayHint = "KELM:email.search Indexer";
constexpr int kAnimationMs = 500;
constexpr int64_t kClockJumpSeconds = 120;
// 1 << 20 is 1,048,576 bytes; AppendIndexerLog starts the log afresh once it is larger.
constexpr off_t kMaxLogBytes = 1 << 20;

// The tray picture: a magnifying glass over a letter; the second frame of the
// run animation turns the glass.
QIcon TrayFrame(int frame) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 60, 110), 1.5));
  p.setBrush(QColor(250, 250, 240));
  p.drawRect(QRectF(2.5, 7.5, 22, 15));
  p.drawLine(QPointF(2.5, 7.5), QPointF(13.5, 16));
  p.drawLine(QPointF(24.5, 7.5), QPointF(13.5, 16));
  p.setPen(QPen(frame ? QColor(230, 140, 20) : QColor(30, 110, 200), 3));
  p.setBrush(QColor(255, 255, 255, 150));
  // The handle is drawn relative to the lens, so it moves with it: in frame 0 it ends at (29, 27),
  // in frame 1 at (28, 28), both inside the 32 by 32 picture.
  const QPointF lens = frame ? QPointF(19, 19) : QPointF(20, 18);
  p.drawEllipse(lens, 6, 6);
  p.drawLine(lens + QPointF(4.5, 4.5), lens + QPointF(9, 9));
  return QIcon(pm);
}

// This clock jumps when the system time is set, while the steady one below does not.
// CheckClockJump compares how far the two have moved.
int64_t WallSeconds() { return time(nullptr); }
int64_t MonoSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string IndexerLogFile(bool make_folder) {
  // The file name is joined straight on, so either folder string must end in a separator.
  return (make_folder ? GetUserDataFolder() : UserDataFolderPath()) + "KELMemailIndexer.log";
}

void AppendIndexerLog(const std::string& line) {
  const std::string file = IndexerLogFile();
  struct stat st;
  // A missing file makes stat fail, which counts as not too big, and append mode then creates it.
  // Above the limit the whole old log is dropped and this line becomes its first.
  const bool too_big = stat(file.c_str(), &st) == 0 && st.st_size > kMaxLogBytes;
  std::ofstream out(file, too_big ? std::ios::trunc : std::ios::app);
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string one = line;  // engine texts hold line breaks: one entry, one line
  for (char& c : one)
    if (c == '\r' || c == '\n') c = ' ';
  out << stamp << " " << one << "\n";
}

// The switch is on unless a 0 is stored: a missing key or an unreadable value also gives true.
bool SingleInstanceEnabled() {
  plat::RegKey key;
  if (key.Open(plat::RegRoot::kCurrentUser, "Software\\Quorvel\\KELM\\6.0\\EMAIL.SEARCH", plat::kRegRead) !=
      plat::kRegOk)
    return true;
  uint32_t v = 1;
  return key.ReadDword("SingleInstance", &v) ? v != 0 : true;
}

// Returns false when no window is found or the send fails, and the caller then starts a new
// program. Only the first window found is asked, and its answer in result is not looked at.
bool ActivateRunningSearchProgram(int kind) {
  const auto windows = plat::FindRemoteWindows(kSearchProgram, kSearchWindowClass);
  if (windows.empty()) return false;
  // Another process's window cannot be raised from here: the search program
  // comes forward itself at this message, which selects a store unless kind
  // is 2.
  LRESULT result = 0;
  return plat::SendRemoteMessageTimeout(windows.front(), WM_SELECTMAILSTORE, kind, 0, 10000, &result);
}

// The hooks are filled by position and must follow the order of IndexerCore::Hooks; the nullptr
// stands for progress. The clock is taken from options_, since the parameter has been moved from,
// so options_ must be declared before core_.
TKELMemailIndexerMainForm::TKELMemailIndexerMainForm(Options options)
    : options_(std::move(options)),
      core_(IndexerCore::Hooks{options_.now, [] { QCoreApplication::processEvents(); },
                               [this](bool on) { SetAnimated(on); },
                               [this](const std::string& s, const std::string& e) { ReportFailure(s, e); },
                               [](const std::string& line) { AppendIndexerLog(line); }, nullptr,
                               [this](const std::string& s, const std::string& l) { ReportNotRead(s, l); }}) {
  frames_[0] = TrayFrame(0);
  frames_[1] = TrayFrame(1);
  menu_ = std::make_unique<QMenu>();
  QAction* open = menu_->addAction("KELM:email.search");
  QFont bold = open->font();
  bold.setBold(true);
  open->setFont(bold);  // the default item
  QObject::connect(open, &QAction::triggered, this, [this] { KELMemailMenuItemClick(); });
  QObject::connect(menu_->addAction("Update index now"), &QAction::triggered, this,
                   [this] { UpdateIndexNowMenuItemClick(); });
  menu_->addSeparator();
  QObject::connect(menu_->addAction("KELM:email.search on the Web"), &QAction::triggered, this,
                   [this] { URLMenuItemClick(); });
  menu_->addSeparator();
  QObject::connect(menu_->addAction("E&xit"), &QAction::triggered, this, [this] { ExitMenuItemClick(); });

  // Without use_tray there is no icon, which is why tray_ is tested wherever it is used.
  if (options_.use_tray) {
    tray_ = new QSystemTrayIcon(frames_[0], this);
    tray_->setToolTip(kTrayHint);
    // The tray icon does not take ownership of the menu; menu_ keeps it alive.
    tray_->setContextMenu(menu_.get());
    QObject::connect(tray_, &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason r) { TrayIconActivated(static_cast<int>(r)); });
  }
  // A default that callers may replace after construction. It is called without a check, so a
  // replacement must not be empty. A hidden icon cannot carry the message, hence the message box.
  on_hand_off_failed = [this](const QString& text) {
    if (tray_ && tray_->isVisible())
      tray_->showMessage(kTrayHint, text, QSystemTrayIcon::Warning);
    else
      QMessageBox::warning(nullptr, kTrayHint, text);
  };
  animation_.setInterval(kAnimationMs);
  QObject::connect(&animation_, &QTimer::timeout, this, [this] {
    frame_ ^= 1;
    if (tray_) tray_->setIcon(frames_[frame_]);
  });

  window_ = std::make_unique<ProgramWindow>(
      std::string(kIndexerProgram), std::string(kIndexerWindowClass), std::string(kIndexerCaption),
      std::vector<MSGID>{plat::WM_NULL, WM_RELOADSCHEDULE, WM_CLOSEINDEXER},
      [this](MSGID msg, WPARAM, LPARAM) { return HandleMessage(msg); }, this);

  sleep_ = new SleepWatcher([this] { core_.Suspend(); }, [this] { core_.Resume(); }, this);

  // The schedule must be loaded first, because ShowIcon reads show_icon from it.
  core_.LoadSettings();
  ShowIcon();
  // Both clocks are noted before the timer starts. Starting from zero, the first tick would set
  // decades of wall time against the steady clock's count and take the difference for a clock
  // change.
  last_wall_ = WallSeconds();
  last_mono_ = MonoSeconds();
  timer_.setInterval(options_.tick_ms);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    // The clock is checked first, so that Tick judges by a next run computed for the new time.
    // Tick returns after a whole run, and an exit asked for during it is carried out here.
    CheckClockJump();
    core_.Tick();
    if (quit_pending_ && !core_.running()) Quit();
  });
  timer_.start();
}

TKELMemailIndexerMainForm::~TKELMemailIndexerMainForm() {
  // The window goes first, so that no message reaches HandleMessage while the members it uses are
  // being destroyed.
  window_.reset();
  if (tray_) tray_->hide();
}

bool TKELMemailIndexerMainForm::published() const { return window_ && window_->published(); }

// Returns 1 for a request taken on and 0 for the mere question whether the indexer answers. An
// exit asked for during a run is answered with 1 at once, though the program ends later.
LRESULT TKELMemailIndexerMainForm::HandleMessage(MSGID msg) {
  switch (msg) {
    case WM_RELOADSCHEDULE:
      core_.LoadSettings();
      ShowIcon();
      return 1;
    case WM_CLOSEINDEXER:
      ExitMenuItemClick();
      return 1;
    default:
      return 0;  // WM_NULL: other programs ask whether the indexer answers
  }
}

void TKELMemailIndexerMainForm::ShowIcon() {
  // Asking running() as well keeps a reload of the settings during a run from hiding the icon.
  if (tray_) tray_->setVisible(core_.schedule().show_icon || core_.running());
}

void TKELMemailIndexerMainForm::SetAnimated(bool on) {
  if (on) {
    if (tray_) tray_->setVisible(true);
    animation_.start();
  } else {
    // Shown again only when the settings show it, also while the run goes on.
    animation_.stop();
    frame_ = 0;
    if (tray_) {
      tray_->setIcon(frames_[0]);
      tray_->setVisible(core_.schedule().show_icon);
    }
  }
}

void TKELMemailIndexerMainForm::ReportFailure(const std::string& store, const std::string& error) {
  if (tray_ && tray_->isVisible())
    // The store as the search window's Look in box names it ("Outlook Emails").
    tray_->showMessage(kTrayHint, QString::fromStdString(RunFailureText(store + " Emails", error)),
                       QSystemTrayIcon::Warning);
  else
    std::fprintf(stderr, "KELMemailIndexer: the %s index could not be updated: %s\n", store.c_str(), error.c_str());
}

// The line arrives in the engine's code page, so FromEngineText converts it before it is put into
// the message.
void TKELMemailIndexerMainForm::ReportNotRead(const std::string& store, const std::string& line) {
  // Worded as a failed run is: its messages are kept, but the store was not read.
  const QString text =
      QString::fromStdString(RunNotReadText(store + " Emails", FromEngineText(line).toStdString()));
  if (tray_ && tray_->isVisible())
    tray_->showMessage(kTrayHint, text, QSystemTrayIcon::Warning);
  else
    std::fprintf(stderr, "KELMemailIndexer: %s\n", text.toStdString().c_str());
}

// A changed system clock moves the schedule, as a time-change broadcast does.
void TKELMemailIndexerMainForm::CheckClockJump() {
  const int64_t wall = WallSeconds(), mono = MonoSeconds();
  // If the clock is put forward an hour within a tick of 60 seconds, wall time moves 3660 and the
  // steady clock 60: the drift is 3600 and the schedule is reloaded. A drift of exactly 120 is let
  // pass. Both marks move at each check, so one change is acted on once and small drifts do not
  // add up.
  const int64_t drift = (wall - last_wall_) - (mono - last_mono_);
  last_wall_ = wall;
  last_mono_ = mono;
  if (drift > kClockJumpSeconds || drift < -kClockJumpSeconds) {
    core_.LoadSettings();
    ShowIcon();
  }
}

void TKELMemailIndexerMainForm::KELMemailMenuItemClick() { LaunchSearchProgram(2); }

void TKELMemailIndexerMainForm::UpdateIndexNowMenuItemClick() {
  core_.UpdateAllIndexes();
  // If this click came in the middle of another run, the update is refused and running() is still
  // true, so the exit waits for the outer call.
  if (quit_pending_ && !core_.running()) Quit();
}

void TKELMemailIndexerMainForm::URLMenuItemClick() {
  if (!QDesktopServices::openUrl(QUrl(kWebSite)))
    on_hand_off_failed(QString("No program on this computer opens web pages, so %1 could not be shown.").arg(kWebSite));
}

void TKELMemailIndexerMainForm::TrayIconActivated(int reason) {
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) KELMemailMenuItemClick();
}

void TKELMemailIndexerMainForm::ExitMenuItemClick() {
  // The run is inside an engine call further down this stack: end after it.
  if (core_.running()) {
    if (!quit_pending_) AppendIndexerLog("exit asked for during a run: ending after it");
    // The zero timer may fire while the run processes events; running() is then still true and it
    // does nothing. The flag is what ends the program in that case, through the checks after
    // UpdateAllIndexes and after Tick.
    quit_pending_ = true;
    QTimer::singleShot(0, this, [this] {
      if (!core_.running()) Quit();
    });
    return;
  }
  Quit();
}

void TKELMemailIndexerMainForm::Quit() {
  // Clearing the flag keeps those later checks from quitting a second time, and stopping the timer
  // keeps a scheduled run from starting while the program ends.
  quit_pending_ = false;
  timer_.stop();
  if (on_quit)
    on_quit();
  else
    QCoreApplication::quit();
}

// Kind 0 passes "/MSO", 1 passes "/MSOE" and 2 no argument. True means that a running program took
// the message or that a new process was started; a failed start is told to the user through
// on_hand_off_failed.
bool TKELMemailIndexerMainForm::LaunchSearchProgram(int kind) {
  if (SingleInstanceEnabled() && ActivateRunningSearchProgram(kind)) return true;
  QStringList args;
  if (kind == 0) args << "/MSO";
  if (kind == 1) args << "/MSOE";
  // ProgramFolder() is used as it stands, while the folder from the options gets its separator
  // here.
  const std::string folder = options_.program_folder.empty() ? ProgramFolder() : options_.program_folder + "/";
  const QString program = QString::fromStdString(folder + "KELMemail");
  if (QProcess::startDetached(program, args, QString())) return true;
  std::fprintf(stderr, "KELMemailIndexer: cannot start %s\n", program.toLocal8Bit().constData());
  on_hand_off_failed(QString("KELM:email.search could not be started from %1.").arg(program));
  return false;
}

}  // namespace kelm
