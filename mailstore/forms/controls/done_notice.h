// The notice after a filing: "The information has been added to your KELM
// Knowledge Drophold." with the check box "Don't show this again".
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kelm::forms {

class TDone : public QDialog {
 public:
  explicit TDone(QWidget* owner);

  QLabel* Label1;
  QCheckBox* CheckBox1;
  QPushButton* btn_ok;
};

// Shows the notice modally (RunModal); true when "Don't show this again" was
// checked.
bool ShowDoneDialog(QWidget* owner);

}  // namespace kelm::forms
