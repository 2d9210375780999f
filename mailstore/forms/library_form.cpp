/*
 * Runs dialogs on the host's application when the pointer passed in is the process's own, and
 * otherwise on a QApplication created for the call if there is none. The borrowed route puts the
 * host's two objects into g_objects, builds the form and has to end with RestoreLibraryForm, which
 * deletes the form and puts the previous pair back, so nested dialogs unwind in order.
 */
#include "mailstore/forms/library_form.h"

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <memory>

namespace kelm::forms {
namespace {

// Guarded by the rule that every dialog runs on the application's thread.
TLibraryObjects g_objects;

// Widgets live on the thread of the process's application only.
bool OnApplicationThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || app->thread() == QThread::currentThread();
}

}  // namespace

LibraryApplication::LibraryApplication() {
  if (!QCoreApplication::instance()) app_ = std::make_unique<QApplication>(argc_, argv_);
}

LibraryApplication::~LibraryApplication() = default;

TLibraryObjects LibraryObjects() { return g_objects; }

bool RunLibraryForm(void* application, void* screen, const FormClass& form_class, bool show,
                    TLibraryObjects* saved, QDialog** form) {
  *form = nullptr;
  if (!application || !screen) return false;
  if (application != QCoreApplication::instance() || !OnApplicationThread()) return false;
  *saved = g_objects;
  // Set before form_class runs, so that a form's constructor can already read the pair through
  // LibraryObjects.
  g_objects = {application, screen};
  *form = form_class();
  if (show && *form) (*form)->exec();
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
    const int result = form ? form->exec() : -1;
    RestoreLibraryForm(saved, form);
    return result;
  }
  // Declared before the dialog so that it is destroyed after it; a widget must not outlive its
  // QApplication.
  LibraryApplication own;
  std::unique_ptr<QDialog> dialog(form_class());
  return dialog ? dialog->exec() : -1;
}

}  // namespace kelm::forms
