// IKW: the drop bar as the library exports it to a host program.
#include <QApplication>
#include <QThread>
#include <memory>
#include <string>

#include "include/kelmu632.h"
#include "mailstore/forms/stores/config_window.h"
#include "mailstore/forms/drop_bar.h"
#include "mailstore/forms/stores/drop_stores.h"
#include "mailstore/forms/stores/library_form.h"

extern "C" KELMU_API void IKW(const unsigned char* HomeFolder) {
  namespace forms = kelm::forms;
  std::string home;
  if (HomeFolder) home.assign(reinterpret_cast<const char*>(HomeFolder) + 1, HomeFolder[0]);
  if (!home.empty() && home.back() != '\\') home += '\\';
  forms::DropState().home = home;
  if (forms::BarWindowExists()) return;
  // Widgets live on the thread of the process's application only, and need
  // an application that can show them.
  if (const QCoreApplication* app = QCoreApplication::instance();
      app && (app->thread() != QThread::currentThread() || !qobject_cast<const QApplication*>(app)))
    return;
  forms::LibraryApplication own;
  if (!own.ready()) return;
  auto bar = std::make_unique<forms::TCatMainForm>();
  if (bar->AfterCreate()) {
    // The configuration window is made once for the bar's run, owned by it.
    bar->SetConfigWindow(new forms::TConfigWindow(bar.get()));
    bar->exec();
  }
}
