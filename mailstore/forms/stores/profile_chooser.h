// "Choose Profile": the messaging profile a MAPI logon takes when the one it
// was given is not known (or was cleared so that the user picks again).
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace kelm::forms {

class TProfileChooser : public QDialog {
 public:
  // The profiles offered, the default one selected (the first when it is not
  // among them).
  TProfileChooser(const std::vector<std::string>& profiles, const std::string& default_profile,
                  QWidget* owner = nullptr);

  std::string Profile() const;

  QLabel* Label1;
  QComboBox* cb_profile;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;
};

enum class TProfileChoice { kChosen, kCancelled, kNoDialog };

// Offers the settings store's profiles. kNoDialog when no dialog can run
// here (no screen, or another thread owns the application).
TProfileChoice ChooseProfile(std::string* profile);

}  // namespace kelm::forms
