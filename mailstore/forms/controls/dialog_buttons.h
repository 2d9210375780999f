// The row of "&OK" (the default button) and "&Cancel" at the foot of the
// library's dialogs, under the object names each dialog gives them.
#pragma once

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace kelm::forms {

struct DialogButtons {
  QPushButton* ok;
  QPushButton* cancel;
  QHBoxLayout* row;  // right-aligned; the caller places it
};

DialogButtons MakeOkCancelRow(QWidget* dialog, const char* ok_name, const char* cancel_name);

}  // namespace kelm::forms
