// KELMemailIndexer: keeps the mail indexes of KELM:email.search up to date
// from the notification area.
#include <QApplication>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <chrono>
#include <string>

#include "app/indexer/indexer_main_form.h"
#include "app/search/run_journal.h"
#include "app/search/version_text.h"
#include "platform/ipc/named_mutex.h"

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
      kelm::IndexerLogFile().c_str());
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

}  // namespace

int main(int argc, char** argv) {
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
  if (!single.Create(kSingleInstanceMutex) || !single.TryAcquire()) {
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

  kelm::TKELMemailIndexerMainForm::Options options;
  options.use_tray = !headless && QSystemTrayIcon::isSystemTrayAvailable();
  if (!options.use_tray)
    std::fprintf(stderr, "KELMemailIndexer: no notification area; running without a tray icon.\n");
  if (const char* tick = std::getenv("KELM_TEST_TICK_MS"); tick && std::atoi(tick) > 0) options.tick_ms = std::atoi(tick);
  options.now = TestClock();

  kelm::TKELMemailIndexerMainForm form(options);
  if (!form.published())
    std::fprintf(stderr, "KELMemailIndexer: other programs cannot reach the indexer (no runtime folder).\n");
  return app.exec();
}
