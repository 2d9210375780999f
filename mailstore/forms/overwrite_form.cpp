/*
 * Asks what to do when a file name is already taken in a store. AskOverwrite builds the form on
 * the stack, runs it modally and reads the answer from it afterwards. Each button stores its
 * answer first and then ends the modal run, so the answer is settled by the time the caller looks.
 */
#include "mailstore/forms/overwrite_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "mailstore/forms/controls/modal_run.h"
#include "mailstore/forms/controls/win1252_text.h"

namespace kelm::forms {

QString OverwriteText(const TOverwriteQuestion& q) {
  // All six values go to one arg call, which fills the markers in a single pass; chained calls
  // would also replace a %2 that came in with a file name such as a%2.txt.
  QString text = QString("A file named %1 already exists in %2\n\nExisting file is %3 bytes, dated %4\n\n"
                         "New file is %5 bytes, dated %6")
                     .arg(FromWin1252(q.file_name), FromWin1252(q.store_name), FromWin1252(q.existing_size),
                          FromWin1252(q.existing_date), FromWin1252(q.new_size), FromWin1252(q.new_date));
  return text;
}

TOverwriteForm::TOverwriteForm(QWidget* owner, const TOverwriteQuestion& question) : QDialog(owner) {
  setWindowTitle("File Exists");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  Label1 = new QLabel(OverwriteText(question), this);
  // Plain text keeps angle brackets in a file name from being read as markup.
  Label1->setTextFormat(Qt::PlainText);
  Label1->setWordWrap(true);
  btn_addnew = new QPushButton("&Add new", this);
  btn_replace = new QPushButton("Replace", this);
  btn_cancel = new QPushButton("&Cancel", this);
  // Enter therefore adds a new file rather than replacing the old one.
  btn_addnew->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn_addnew);
  buttons->addWidget(btn_replace);
  buttons->addWidget(btn_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  setMinimumWidth(420);
  const auto answer = [this](TOverwriteAnswer a, int result) {
    answer_ = a;
    done(result);
  };
  connect(btn_addnew, &QPushButton::clicked, this, [answer] { answer(TOverwriteAnswer::kAddNew, Accepted); });
  connect(btn_replace, &QPushButton::clicked, this, [answer] { answer(TOverwriteAnswer::kReplace, Accepted); });
  connect(btn_cancel, &QPushButton::clicked, this, [answer] { answer(TOverwriteAnswer::kCancel, Rejected); });
}

TOverwriteAnswer AskOverwrite(QWidget* owner, const TOverwriteQuestion& question) {
  TOverwriteForm form(owner, question);
  // Closing the dialog any other way leaves the answer Cancel.
  RunModal(&form);
  return form.Answer();
}

}  // namespace kelm::forms
