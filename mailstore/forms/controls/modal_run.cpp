/*
 * Runs a dialog modally or hands it to one process-wide hook, whose answer is also stored as the
 * dialog's result; a null dialog counts as rejected.
 */
#include "mailstore/forms/controls/modal_run.h"

#include <QDialog>

namespace kelm::forms {

namespace {
ModalHook g_hook;
}  // namespace

int RunModal(QDialog* dialog) {
  if (!dialog) return QDialog::Rejected;
  if (g_hook) {
    const int result = g_hook(dialog);
    dialog->setResult(result);
    return result;
  }
  return dialog->exec();
}

ModalHook SetModalHookForTests(ModalHook hook) {
  ModalHook old = std::move(g_hook);
  g_hook = std::move(hook);
  return old;
}

}  // namespace kelm::forms
