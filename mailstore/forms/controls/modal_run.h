// Modal runs of the drop bar's dialogs, with a seam through which tests act
// as the user: the hook gets the dialog just before it would be shown and
// gives the result in place of its modal loop.
#pragma once

#include <functional>

class QDialog;

namespace kelm::forms {

int RunModal(QDialog* dialog);

using ModalHook = std::function<int(QDialog* dialog)>;
// An empty function restores the modal loop. Returns the former hook.
ModalHook SetModalHookForTests(ModalHook hook);

}  // namespace kelm::forms
