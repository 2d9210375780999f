/*
 * Shows the known messaging profiles in a list and returns the one the user picks. ChooseProfile
 * runs the dialog through RunExportedForm and turns its result into one of three outcomes.
 */
#include "mailstore/forms/stores/profile_chooser.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "mailstore/forms/controls/dialog_buttons.h"
#include "mailstore/forms/stores/library_form.h"
#include "mailstore/forms/controls/win1252_text.h"
#include "platform/mapi/mapi.h"

namespace kelm::forms {

TProfileChooser::TProfileChooser(const std::vector<std::string>& profiles, const std::string& default_profile,
                                 QWidget* owner)
    : QDialog(owner) {
  setObjectName(QStringLiteral("ProfileChooser"));
  setWindowTitle(QStringLiteral("Choose Profile"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  Label1 = new QLabel(QStringLiteral("&Profile Name:"), this);
  cb_profile = new QComboBox(this);
  cb_profile->setObjectName(QStringLiteral("cb_profile"));
  cb_profile->setMinimumWidth(240);
  Label1->setBuddy(cb_profile);
  // Profile names are settings-store text: UTF-8 where it is valid.
  for (const std::string& p : profiles) cb_profile->addItem(FromDisplayText(p), QByteArray::fromStdString(p));
  // Looks for the default by its stored bytes. findData gives -1 when it is absent, and the first
  // entry is taken; an empty list stays without a selection.
  const int at = cb_profile->findData(QByteArray::fromStdString(default_profile));
  cb_profile->setCurrentIndex(at >= 0 ? at : 0);
  const DialogButtons buttons = MakeOkCancelRow(this, "btn_ok", "btn_cancel");
  btn_ok = buttons.ok;
  btn_cancel = buttons.cancel;
  // With no profiles only Cancel is left.
  btn_ok->setEnabled(!profiles.empty());
  auto* fields = new QFormLayout;
  fields->addRow(Label1, cb_profile);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons.row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// Returns the bytes kept with the entry, not the shown text, which has been through a conversion.
std::string TProfileChooser::Profile() const { return cb_profile->currentData().toByteArray().toStdString(); }

// Writes *profile only for kChosen; on the other outcomes the caller's value is untouched.
TProfileChoice ChooseProfile(std::string* profile) {
  std::string chosen;
  const int result = RunExportedForm(nullptr, nullptr, [&]() -> QDialog* {
    auto* form = new TProfileChooser(plat::mapi::ProfileNames(), plat::mapi::DefaultProfileName());
    // The name is copied at the moment of acceptance, while the form surely exists, so nothing
    // needs the form after the run.
    QObject::connect(form, &QDialog::accepted, form, [form, &chosen] { chosen = form->Profile(); });
    return form;
  });
  if (result < 0) return TProfileChoice::kNoDialog;
  // An accepted but empty name counts as cancelled.
  if (result != QDialog::Accepted || chosen.empty()) return TProfileChoice::kCancelled;
  *profile = chosen;
  return TProfileChoice::kChosen;
}

}  // namespace kelm::forms
