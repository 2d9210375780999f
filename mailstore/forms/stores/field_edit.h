// The field editor "Profile Field": one profile field's label, kind, pick
// list and marks, decoded from and encoded into its field spec.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kelm::forms {

class TFieldEdit : public QDialog {
 public:
  explicit TFieldEdit(QWidget* owner);
  ~TFieldEdit() override;

  // Empty name, "Free form text", empty pick list, the marks unchecked.
  void Reset();
  // Shows a spec (engine text) in the controls.
  void LoadSpec(const std::string& spec);
  // The spec the controls make.
  std::string Spec() const;

  // The enabling rules, run after every change.
  void UpdateFieldButtons();
  void FormActivate();

  QLineEdit* fname;
  QRadioButton* rFreeForm;
  QRadioButton* Rlongtext;
  QRadioButton* rNumber;
  QRadioButton* rDate;
  QRadioButton* rPick;
  QLineEdit* picklist;
  QCheckBox* AutoSeq;
  QCheckBox* rtoday;
  QCheckBox* mandatory;
  QPushButton* btn_OK;
  QPushButton* btn_cancel;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace kelm::forms
