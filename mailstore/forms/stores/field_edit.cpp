/*
 * Lets the user edit one profile field and turns it into an encoded spec string and back. LoadSpec
 * decodes a spec into the controls, the user changes them, and Spec reads them and encodes the
 * result; the widgets are the only state. The change signals lead to UpdateFieldButtons, which
 * enables the extra control of the chosen kind and decides whether OK can be clicked. LoadSpec
 * only turns marks on, so it relies on the cleared state that Reset leaves and that the
 * constructor ends with.
 */
#include "mailstore/forms/stores/field_edit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "mailstore/forms/controls/dialog_buttons.h"
#include "mailstore/forms/stores/drop_stores.h"
#include "mailstore/forms/controls/win1252_text.h"

namespace kelm::forms {

TFieldEdit::TFieldEdit(QWidget* owner) : QDialog(owner) {
  setObjectName("TFieldEdit");
  setWindowTitle("Profile Field");
  setWindowFlags(windowFlags() & ~Qt::WindowSystemMenuHint & ~Qt::WindowContextHelpButtonHint);
  auto* layout = new QVBoxLayout(this);
  auto* name_row = new QHBoxLayout;
  name_row->addWidget(new QLabel("Profile item name", this));
  fname = new QLineEdit(this);
  fname->setObjectName("fname");
  // The limit also holds for setText, so a longer label from a spec is cut to its first 100
  // characters.
  fname->setMaxLength(100);
  name_row->addWidget(fname, 1);
  layout->addLayout(name_row);

  auto* type_box = new QGroupBox("Item data type", this);
  auto* grid = new QGridLayout(type_box);
  rFreeForm = new QRadioButton("Free form text", type_box);
  rFreeForm->setObjectName("rFreeForm");
  Rlongtext = new QRadioButton("Long free form text (multiple lines)", type_box);
  Rlongtext->setObjectName("Rlongtext");
  rNumber = new QRadioButton("Number", type_box);
  rNumber->setObjectName("rNumber");
  rDate = new QRadioButton("Date", type_box);
  rDate->setObjectName("rDate");
  rPick = new QRadioButton("Pick list", type_box);
  rPick->setObjectName("rPick");
  picklist = new QLineEdit(type_box);
  picklist->setObjectName("picklist");
  picklist->setEnabled(false);
  picklist->setToolTip("The choices, separated by \";\"");
  AutoSeq = new QCheckBox("Auto sequence", type_box);
  AutoSeq->setObjectName("AutoSeq");
  AutoSeq->setEnabled(false);
  rtoday = new QCheckBox("Default today", type_box);
  rtoday->setObjectName("rtoday");
  rtoday->setEnabled(false);
  // The exclusive group unchecks the old kind when a new one is checked, so Spec finds one kind at
  // a time.
  auto* group = new QButtonGroup(this);
  for (QRadioButton* r : {rFreeForm, Rlongtext, rNumber, rDate, rPick}) group->addButton(r);
  grid->addWidget(rFreeForm, 0, 0, 1, 2);
  grid->addWidget(Rlongtext, 1, 0, 1, 2);
  grid->addWidget(rNumber, 2, 0);
  grid->addWidget(AutoSeq, 2, 1);
  grid->addWidget(rDate, 3, 0);
  grid->addWidget(rtoday, 3, 1);
  grid->addWidget(rPick, 4, 0);
  grid->addWidget(picklist, 4, 1);
  layout->addWidget(type_box);

  mandatory = new QCheckBox("Mandatory", this);
  mandatory->setObjectName("mandatory");
  layout->addWidget(mandatory);

  const DialogButtons buttons = MakeOkCancelRow(this, "btn_OK", "btn_cancel");
  btn_OK = buttons.ok;
  btn_cancel = buttons.cancel;
  layout->addLayout(buttons.row);

  // textChanged, unlike textEdited, also fires for setText and clear, so filling the dialog from
  // code refreshes OK as typing does.
  connect(fname, &QLineEdit::textChanged, this, [this] { UpdateFieldButtons(); });
  // Typing a pick list chooses "Pick list".
  connect(picklist, &QLineEdit::textEdited, this, [this] { rPick->setChecked(true); });
  connect(picklist, &QLineEdit::textChanged, this, [this] { UpdateFieldButtons(); });
  for (QCheckBox* c : {AutoSeq, rtoday, mandatory})
    connect(c, &QCheckBox::toggled, this, [this] { UpdateFieldButtons(); });
  for (QRadioButton* r : {rFreeForm, Rlongtext, rNumber, rDate, rPick})
    connect(r, &QRadioButton::toggled, this, [this] { UpdateFieldButtons(); });
  connect(btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Comes last because it touches the controls made above, btn_OK included.
  Reset();
}

TFieldEdit::~TFieldEdit() = default;

void TFieldEdit::Reset() {
  fname->clear();
  // Checking this one is how the other kinds get cleared: an exclusive group ignores
  // setChecked(false) on its checked button.
  rFreeForm->setChecked(true);
  picklist->clear();
  rtoday->setChecked(false);
  AutoSeq->setChecked(false);
  mandatory->setChecked(false);
  // Controls that already hold these values emit no signal, so the rules are run once explicitly.
  UpdateFieldButtons();
}

void TFieldEdit::LoadSpec(const std::string& spec) {
  const TFieldSpec f = DecodeFieldSpec(spec);
  fname->setText(FromWin1252(f.label));
  switch (f.kind) {
    case 'T': rFreeForm->setChecked(true); break;
    case 'L': Rlongtext->setChecked(true); break;
    case 'N': rNumber->setChecked(true); break;
    case 'D': rDate->setChecked(true); break;
    case 'P': rPick->setChecked(true); break;
    // An unlisted kind keeps the current choice; after Reset that is free form text, which Spec
    // writes as 'T'.
    default: break;
  }
  if (f.kind == 'P') picklist->setText(FromWin1252(f.choices));
  // The spec has one flag whose meaning depends on the kind: "Default today" for 'D', "Auto
  // sequence" for 'N'.
  if (f.kind == 'D' && f.flag) rtoday->setChecked(true);
  if (f.kind == 'N' && f.flag) AutoSeq->setChecked(true);
  if (f.mandatory) mandatory->setChecked(true);
  UpdateFieldButtons();
}

// Reads only the extra control of the chosen kind. With AutoSeq checked and the kind then switched
// to Date, AutoSeq stays checked but disabled, and the flag comes from rtoday.
std::string TFieldEdit::Spec() const {
  TFieldSpec f;
  f.label = ToWin1252(fname->text());
  if (Rlongtext->isChecked()) {
    f.kind = 'L';
  } else if (rNumber->isChecked()) {
    f.kind = 'N';
    f.flag = AutoSeq->isChecked();
  } else if (rDate->isChecked()) {
    f.kind = 'D';
    f.flag = rtoday->isChecked();
  } else if (rPick->isChecked()) {
    f.kind = 'P';
    f.choices = ToWin1252(picklist->text());
  } else {
    f.kind = 'T';
  }
  f.mandatory = mandatory->isChecked();
  return EncodeFieldSpec(f);
}

void TFieldEdit::UpdateFieldButtons() {
  // A name made only of spaces counts as empty.
  bool ok = !fname->text().trimmed().isEmpty();
  picklist->setEnabled(rPick->isChecked());
  rtoday->setEnabled(rDate->isChecked());
  AutoSeq->setEnabled(rNumber->isChecked());
  if (rPick->isChecked() && picklist->text().trimmed().isEmpty()) ok = false;
  btn_OK->setEnabled(ok);
}

void TFieldEdit::FormActivate() { picklist->setEnabled(rPick->isChecked()); }

void TFieldEdit::showEvent(QShowEvent* event) {
  FormActivate();
  QDialog::showEvent(event);
}

}  // namespace kelm::forms
