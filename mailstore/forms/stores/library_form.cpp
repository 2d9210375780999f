#include "mailstore/forms/stores/library_form.h"

#include <dlfcn.h>

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "mailstore/forms/controls/modal_run.h"

namespace kelm::forms {
namespace {

// Guarded by the rule that every dialog runs on the application's thread.
TLibraryObjects g_objects;

// Widgets live on the thread of the process's application only.
bool OnApplicationThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || app->thread() == QThread::currentThread();
}

// Whether a display server answers on $DISPLAY; libxcb is bound at run time,
// as Qt's own X plugin does.
bool XDisplayAnswers() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto has_error = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool answers = false;
  if (connect && has_error && disconnect) {
    void* c = connect(display, nullptr);
    answers = c && has_error(c) == 0;
    if (c) disconnect(c);
  }
  dlclose(xcb);
  return answers;
}

// Qt ends the process when its platform plugin cannot start: a host without
// a screen gets no dialog instead. A platform the host names (offscreen,
// wayland...) is taken as it is; the default, X, is tried first.
bool ScreenAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && std::string_view(platform).substr(0, 3) != "xcb") return true;
  return XDisplayAnswers();
}

}  // namespace

LibraryApplication::LibraryApplication() {
  if (!QCoreApplication::instance() && ScreenAvailable()) app_ = std::make_unique<QApplication>(argc_, argv_);
}

bool LibraryApplication::ready() const { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

LibraryApplication::~LibraryApplication() = default;

TLibraryObjects LibraryObjects() { return g_objects; }

bool RunLibraryForm(void* application, void* screen, const FormClass& form_class, bool show,
                    TLibraryObjects* saved, QDialog** form) {
  *form = nullptr;
  if (!application || !screen) return false;
  if (application != QCoreApplication::instance() || !OnApplicationThread()) return false;
  *saved = g_objects;
  g_objects = {application, screen};
  *form = form_class();
  if (show && *form) RunModal(*form);
  return true;
}

void RestoreLibraryForm(const TLibraryObjects& saved, QDialog* form) {
  delete form;
  g_objects = saved;
}

int RunExportedForm(void* application, void* screen, const FormClass& form_class) {
  if (!OnApplicationThread()) return -1;
  TLibraryObjects saved;
  QDialog* form = nullptr;
  if (RunLibraryForm(application, screen, form_class, false, &saved, &form)) {
    const int result = form ? RunModal(form) : -1;
    RestoreLibraryForm(saved, form);
    return result;
  }
  LibraryApplication own;
  if (!own.ready()) return -1;
  std::unique_ptr<QDialog> dialog(form_class());
  return dialog ? RunModal(dialog.get()) : -1;
}

}  // namespace kelm::forms
