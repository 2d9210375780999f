// KELMemailIndexer: keeps the mail indexes of KELM:email.search up to date
// from the notification area.
#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <chrono>
#include <string>

#include "app/indexer/indexer_main_form.h"
#include "app/program/desktop_hooks.h"
#include "app/program/run_journal.h"
#include "app/program/version_text.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/runtime_dir.h"

namespace {

constexpr const char* kSingleInstanceMutex = "KELMemailIndexer";

void PrintHelp() {
  std::printf(
      "Usage: KELMemailIndexer [--help] [--version]\n"
      "\n"
      "Keeps the mail indexes of KELM:email.search up to date. It sits in the\n"
      "notification area and runs an update of every mail store's index at the\n"
      "time the search program's Options dialog sets (daily or weekly). Its menu\n"
      "opens the search program, starts an update at once and ends the indexer.\n"
      "Only one indexer runs for a user; a second one ends at once.\n"
      "\n"
      "Without a notification area it runs on without an icon. Runs are logged in\n"
      "%s.\n",
      kelm::IndexerLogFile(false).c_str());
}

// Tests start the indexer's clock at a given moment (Unix seconds) and make
// its minute timer shorter.
std::function<kelm::TDateTime()> TestClock() {
  const char* start = std::getenv("KELM_TEST_NOW");
  if (!start || !*start) return nullptr;
  const time_t base = static_cast<time_t>(std::strtoll(start, nullptr, 10));
  const auto began = std::chrono::steady_clock::now();
  return [base, began] {
    const double passed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return kelm::DateTimeFromUnix(base) + passed / 86400.0;
  };
}

// SIGTERM (the session ends) and SIGINT end the indexer as its Exit item
// does: after a run in progress. The handler only writes to a pipe.
int g_signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  if (write(g_signal_pipe[1], &c, 1) < 0) {
    // The pipe is full: an end is already on its way.
  }
}

void WatchEndSignals(kelm::TKELMemailIndexerMainForm* form) {
  if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, form);
  QObject::connect(notifier, &QSocketNotifier::activated, form, [form] {
    char buf[16];
    while (read(g_signal_pipe[0], buf, sizeof buf) > 0) {
    }
    form->ExitMenuItemClick();
  });
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // A clean start: whatever descriptors the starting program left open (the
  // search program's sockets to its web engine among them) are closed, so
  // that none of its resources lives on with the indexer.
  close_range(3, ~0U, 0);
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      PrintHelp();
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("KELMemailIndexer %s\n", kelm::ProgramVersion());
      return 0;
    }
    std::fprintf(stderr, "KELMemailIndexer: unknown argument %s (see --help)\n", argv[i]);
    return 2;
  }

  kelm::plat::NamedMutex single;
  if (!single.Create(kSingleInstanceMutex)) {
    const std::string dir = kelm::plat::RuntimeDir();
    std::fprintf(stderr, "KELMemailIndexer: cannot keep its lock in the runtime folder %s.\n",
                 dir.empty() ? "(none can be had: see $XDG_RUNTIME_DIR)" : dir.c_str());
    return 1;
  }
  if (!single.TryAcquire()) {
    std::fprintf(stderr, "KELMemailIndexer is already running.\n");
    return 0;
  }

  // Without a display there is no notification area: run offscreen.
  bool headless = false;
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    headless = true;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("KELMemailIndexer");
  QApplication::setApplicationDisplayName("KELMemail.search Indexer");
  QApplication::setQuitOnLastWindowClosed(false);
  kelm::InstallDesktopHooks();  // the engine's clipboard text and drags reach the desktop
  kelm::SetDesktopIdentity(kelm::kIndexerDesktopEntry);

  kelm::TKELMemailIndexerMainForm::Options options;
  options.use_tray = !headless && QSystemTrayIcon::isSystemTrayAvailable();
  if (!options.use_tray)
    std::fprintf(stderr, "KELMemailIndexer: no notification area; running without a tray icon.\n");
  if (const char* tick = std::getenv("KELM_TEST_TICK_MS"); tick && std::atoi(tick) > 0) options.tick_ms = std::atoi(tick);
  options.now = TestClock();

  kelm::TKELMemailIndexerMainForm form(options);
  if (!form.published())
    std::fprintf(stderr, "KELMemailIndexer: other programs cannot reach the indexer (no runtime folder).\n");
  WatchEndSignals(&form);
  return app.exec();
}
