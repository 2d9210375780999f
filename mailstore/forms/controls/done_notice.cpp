/*
 * Builds the notice shown after a filing and runs it modally, handing the check box's state back
 * to the caller, who has to remember it.
 */
#include "mailstore/forms/controls/done_notice.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "mailstore/forms/controls/modal_run.h"

namespace kelm::forms {

TDone::TDone(QWidget* owner) : QDialog(owner) {
  setWindowTitle("KELM Knowledge Drophold");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  Label1 = new QLabel("The information has been added to your KELM Knowledge Drophold.", this);
  CheckBox1 = new QCheckBox("Don't show this again", this);
  btn_ok = new QPushButton("OK", this);
  btn_ok->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addWidget(CheckBox1);
  row->addStretch();
  row->addWidget(btn_ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addSpacing(8);
  layout->addLayout(row);
  connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
}

bool ShowDoneDialog(QWidget* owner) {
  TDone notice(owner);
  RunModal(&notice);
  // Read however the notice was closed, not only after OK; the check box still exists because the
  // dialog is a local here.
  return notice.CheckBox1->isChecked();
}

}  // namespace kelm::forms
