// "File Exists": asked when a file filed into a store meets one of the same
// name there. "&Add new" files it under a new name, "Replace" over the old
// one, "&Cancel" (or closing the dialog) ends the whole filing.
#pragma once

#include <QDialog>

#include "mailstore/forms/stores/drophold_filer.h"

class QLabel;
class QPushButton;

namespace kelm::forms {

class TOverwriteForm : public QDialog {
 public:
  TOverwriteForm(QWidget* owner, const TOverwriteQuestion& question);

  // The answer after the dialog closed.
  TOverwriteAnswer Answer() const { return answer_; }

  QLabel* Label1;
  QPushButton* btn_addnew;
  QPushButton* btn_replace;
  QPushButton* btn_cancel;

 private:
  TOverwriteAnswer answer_ = TOverwriteAnswer::kCancel;
};

// The dialog's text for a question.
QString OverwriteText(const TOverwriteQuestion& question);

// Shows the dialog modally (RunModal) and gives the answer.
TOverwriteAnswer AskOverwrite(QWidget* owner, const TOverwriteQuestion& question);

}  // namespace kelm::forms
