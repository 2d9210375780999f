// Shows one of the program's windows for a screenshot:
// kelm-window-preview splash|about
#include <QApplication>
#include <QTimer>
#include <cstring>

#include "app/windows/about_form.h"
#include "app/windows/splash_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* which = argc > 1 ? argv[1] : "splash";
  if (std::strcmp(which, "about") == 0) {
    auto* about = new kelm::TAboutForm;
    about->show();
  } else {
    kelm::ShowSplash(true);
  }
  QTimer::singleShot(60000, &app, &QApplication::quit);
  return app.exec();
}
