/*
 * Asks for login values in a modal dialog and hands them back as engine text. AskVimLogin creates
 * the form inside the RunExportedForm callback, loads it through SetValues and collects Values
 * when the form is accepted. The result passes through a local copy, so the caller's values change
 * only after OK.
 */
#include "mailstore/forms/stores/vim_login_form.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "mailstore/forms/controls/dialog_buttons.h"
#include "mailstore/forms/stores/library_form.h"
#include "mailstore/forms/controls/win1252_text.h"

namespace kelm::forms {

namespace {
constexpr int kEditWidth = 240;
constexpr int kTextMax = 255;  // VIM's name, password and path are 255 characters each
}  // namespace

TDlgVimLogin::TDlgVimLogin(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("DlgVimLogin"));
  setWindowTitle(QStringLiteral("VIM Login"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* group = new QGroupBox(this);
  Details = new QLabel(QStringLiteral("Details"), this);
  Name = new QLineEdit(group);
  Name->setObjectName(QStringLiteral("Name"));
  Password = new QLineEdit(group);
  Password->setObjectName(QStringLiteral("Password"));
  Password->setEchoMode(QLineEdit::Password);
  Path = new QLineEdit(group);
  Path->setObjectName(QStringLiteral("Path"));
  for (QLineEdit* e : {Name, Password, Path}) {
    e->setMaxLength(kTextMax);
    e->setMinimumWidth(kEditWidth);
  }
  auto* fields = new QFormLayout(group);
  fields->addRow(QStringLiteral("Name"), Name);
  fields->addRow(QStringLiteral("Password"), Password);
  fields->addRow(QStringLiteral("P.O. Path"), Path);
  bRemember = new QCheckBox(QStringLiteral("Remember and auto-logon"), group);
  bRemember->setObjectName(QStringLiteral("bRemember"));
  fields->addRow(bRemember);
  const DialogButtons buttons = MakeOkCancelRow(this, "btn_OK", "btn_cancel");
  btn_OK = buttons.ok;
  btn_cancel = buttons.cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Details);
  layout->addWidget(group);
  layout->addLayout(buttons.row);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a dialog border: not resized
  connect(btn_OK, &QPushButton::clicked, this, &TDlgVimLogin::OKBtnClick);
  connect(btn_cancel, &QPushButton::clicked, this, &TDlgVimLogin::CancelBtnClick);
  // The size must be settled before centring, since rect().center() is half of it. On an area of
  // 1920 by 1040 at the origin, a dialog of 300 by 200 goes to (959 - 149, 519 - 99), that is
  // (810, 420).
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// The edits cut text beyond kTextMax, so Values may return less than was set here.
void TDlgVimLogin::SetValues(const mail::TVimLoginValues& v) {
  Name->setText(FromWin1252(v.Name));
  Password->setText(FromWin1252(v.Password));
  Path->setText(FromWin1252(v.Path));
  bRemember->setChecked(v.Remember);
}

mail::TVimLoginValues TDlgVimLogin::Values() const {
  mail::TVimLoginValues v;
  v.Name = ToWin1252(Name->text());
  v.Password = ToWin1252(Password->text());
  v.Path = ToWin1252(Path->text());
  v.Remember = bRemember->isChecked();
  return v;
}

// done(Accepted) emits the accepted signal, on which AskVimLogin copies the values; Cancel emits
// rejected, so nothing is copied.
void TDlgVimLogin::OKBtnClick() { done(Accepted); }
void TDlgVimLogin::CancelBtnClick() { done(Rejected); }

// values is both input and output and must point to an object that outlives the call. The callback
// captures locals by reference, which holds because the result is awaited here.
bool AskVimLogin(mail::TVimLoginValues* values) {
  mail::TVimLoginValues chosen;
  const int result = RunExportedForm(nullptr, nullptr, [&]() -> QDialog* {
    auto* form = new TDlgVimLogin;
    form->SetValues(*values);
    // The values leave with the form, which the run frees.
    QObject::connect(form, &QDialog::accepted, form, [form, &chosen] { chosen = form->Values(); });
    return form;
  });
  // Without OK, chosen holds only its defaults and must not reach the caller.
  if (result != QDialog::Accepted) return false;
  *values = chosen;
  return true;
}

}  // namespace kelm::forms
