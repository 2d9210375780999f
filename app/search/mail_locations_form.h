// The window that says what the program indexes and where each store's mail
// is: at the first start it offers to index now, from the Tools menu it
// shows and changes the kept locations. Paths are shown as the system
// writes them.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <vector>

#include "app/search/mail_locations.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kelm {

class TMailLocationsForm : public QDialog {
 public:
  // first_start: "Index Now" and "Later" in place of "OK" and "Cancel".
  TMailLocationsForm(const std::vector<TStoreLocation>& stores, bool first_start, QWidget* parent = nullptr);

  // The stores with the user's choice; read after the window was accepted.
  std::vector<TStoreLocation> Stores() const;

  // The choosers of the Add and Browse buttons (defaults: the file dialogs).
  std::function<QStringList()> choose_files;
  std::function<QString()> choose_folder;

  // Controls, for the tests.
  QListWidget* FileList() const { return file_list_; }
  QLineEdit* FolderEdit() const { return folder_edit_; }
  QPushButton* AddFilesButton() const { return add_files_; }
  QPushButton* RemoveFilesButton() const { return remove_files_; }
  QPushButton* BrowseButton() const { return browse_; }
  QPushButton* AcceptButton() const { return accept_; }
  QLabel* Intro() const { return intro_; }

 private:
  void UpdateButtons();

  std::vector<TStoreLocation> stores_;
  QListWidget* file_list_ = nullptr;   // Outlook's files, when offered
  QLineEdit* folder_edit_ = nullptr;   // Outlook Express's folder, when offered
  QPushButton* add_files_ = nullptr;
  QPushButton* remove_files_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* accept_ = nullptr;
  QLabel* intro_ = nullptr;
};

}  // namespace kelm
