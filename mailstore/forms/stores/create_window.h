// The two dialogs of the drop bar's first start: TCreateWindow asks where the
// root of the stores goes, TNewDrophold tells that the default stores were
// made.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

namespace kelm::forms {

class TCreateWindow : public QDialog {
 public:
  explicit TCreateWindow(QWidget* owner);
  // Opens the folder picker at the box's folder; a chosen folder goes into
  // the box. The process's current folder stays as it was.
  void BrowseClick();

  QLineEdit* dirbox;
  QPushButton* Browse;
  QPushButton* btn_OK;
  QPushButton* btn_Cancel;
};

class TNewDrophold : public QDialog {
 public:
  explicit TNewDrophold(QWidget* owner);
  QPushButton* btn_OK;
};

// The root dialog with proposal in its box: the box's text after OK (engine
// Windows form), nothing after Cancel. Runs through RunModal.
std::optional<std::string> AskStoreRoot(const std::string& proposal);
void ShowNewDropholdNotice();

}  // namespace kelm::forms
