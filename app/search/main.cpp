// KELMemail: the search program of KELM:email.search.
#include <QApplication>
#include <QScreen>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/homepage/kelm_scheme_handler.h"
#include "app/program/desktop_hooks.h"
#include "app/program/user_folders.h"
#include "app/program/version_text.h"
#include "app/search/main_form.h"
#include "app/windows/splash_form.h"

// Runs in one of three ways: print help or version, record a mail location, or open the window.
// Exit code 2 means wrong usage and 1 means that a path or the keeping of it failed.
int main(int argc, char** argv) {
  // These two options count at any position and before an application object exists, so "--pst
  // a.pst --help" prints the help and records nothing.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "Usage: KELMemail [/MSO | /MSOE]\n"
          "       KELMemail --pst FILE...\n"
          "       KELMemail --oe-store FOLDER\n"
          "\n"
          "Searches the mail that KELM:email.search has indexed. /MSO selects the\n"
          "Outlook index, /MSOE the Outlook Express index. At the first start the\n"
          "program asks where the mail lives and offers to index it.\n"
          "\n"
          "--pst and --oe-store record where the mail lives, as that first question\n"
          "does (Outlook's .pst/.ost files, the Outlook Express store folder), make\n"
          "the store's index folder and print it, then end.\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("KELMemail %s\n", kelm::ProgramVersion());
      return 0;
    }
  }
  if (argc >= 3 && (std::strcmp(argv[1], "--pst") == 0 || std::strcmp(argv[1], "--oe-store") == 0)) {
    const bool pst = std::strcmp(argv[1], "--pst") == 0;
    if (!pst && argc != 3) {
      std::fprintf(stderr, "KELMemail: --oe-store takes one folder\n");
      return 2;
    }
    // Recording needs no window, so the core application is enough and no display has to be there.
    QCoreApplication app(argc, argv);
    kelm::TMailLocation location;
    for (int i = 2; i < argc; ++i) {
      // A relative path is kept as an absolute one, since later runs may start in another folder.
      // A path that does not exist fails here, before anything is kept, so one bad file among
      // several records none of them. The caller owns the returned buffer.
      char* full = realpath(argv[i], nullptr);
      if (!full) {
        std::fprintf(stderr, "KELMemail: %s: %s\n", argv[i], std::strerror(errno));
        return 1;
      }
      (pst ? location.files.emplace_back(full) : location.folder) = full;
      free(full);
    }
    const std::string store = pst ? kelm::kOutlookStore : kelm::kOutlookExpressStore;
    const std::string folder = kelm::GetIndexFolder(store);
    bool needs_building = false;
    // The order matters: the index folder is seeded before the location is saved for it, and a
    // failing step skips the rest.
    if (folder.empty() || !kelm::TKELMemailMainForm::SeedIndexFolder(store, folder, needs_building) ||
        !kelm::TKELMemailMainForm::SaveMailLocation(store, folder, location)) {
      std::fprintf(stderr, "KELMemail: the mail location of %s could not be kept\n", store.c_str());
      return 1;
    }
    // Errors go to stderr, so a script reading stdout gets the folder alone.
    std::printf("%s\n", folder.c_str());
    return 0;
  }
  kelm::RegisterKelmScheme();  // the home page's scheme, before the application exists
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName("KELM:email.search");
  kelm::InstallDesktopHooks();  // the engine's clipboard text and drags reach the desktop
  kelm::SetDesktopIdentity(kelm::kSearchDesktopEntry);
  kelm::TKELMemailMainForm::Options options;
  // Read after QApplication has taken Qt's own options out of argv.
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  kelm::ShowSplash(true);  // until the window is ready (FormReady)
  // The event loop is not running yet; without this call the splash might not be painted while the
  // window is built.
  QCoreApplication::processEvents();
  kelm::TKELMemailMainForm form(std::move(options));
  // As large as the design, never larger than the screen.
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                         : QRect(0, 0, 1000, 700);
  form.resize(std::min(1000, screen.width()), std::min(700, screen.height()));
  form.FormCreate();
  return app.exec();
}
