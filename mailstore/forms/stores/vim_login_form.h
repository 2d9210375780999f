// "VIM Login": the post-office name, password and path the VIM mail system
// logs on with when its session does not open, and whether to remember them.
#pragma once

#include <QDialog>

#include "mailstore/systems/vim_mail_system.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelm::forms {

class TDlgVimLogin : public QDialog {
 public:
  explicit TDlgVimLogin(QWidget* owner = nullptr);

  // The edits from values (engine text) and back.
  void SetValues(const mail::TVimLoginValues& values);
  mail::TVimLoginValues Values() const;

  void OKBtnClick();
  void CancelBtnClick();

  QLabel* Details;
  QLineEdit* Name;
  QLineEdit* Password;
  QLineEdit* Path;
  QCheckBox* bRemember;
  QPushButton* btn_OK;
  QPushButton* btn_cancel;
};

// Shows the dialog over *values; OK takes the edits back and gives true.
// Cancel, or no dialog that can run here (no screen, or another thread owns
// the application), gives false and leaves *values as they were.
bool AskVimLogin(mail::TVimLoginValues* values);

}  // namespace kelm::forms
