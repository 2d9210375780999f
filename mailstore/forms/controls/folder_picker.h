// The folder picker "Select Folder" that the library's dialogs share: a tree
// of the file system that starts at a given folder and gives back the chosen
// one. Paths in and out are in the engine's Windows form ("C:\home\ann\Mail");
// the tree shows the native folders behind them.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace kelm::forms {

class Tfldselect : public QDialog {
 public:
  explicit Tfldselect(QWidget* owner);
  ~Tfldselect() override;

  // Selects a folder (Windows form) and scrolls it into view; a folder that
  // cannot be found leaves the selection as it was.
  void SelectFolder(const std::string& win_path);
  // The selected folder in Windows form; empty when none is selected or it
  // lies outside every drive mapping.
  std::string SelectedPath() const;

  QTreeView* tree;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;

 private:
  QFileSystemModel* model_;
};

// The picker that is open now, or null.
Tfldselect* OpenFolderPicker();

// A picker with owner as its owner, at start when it is not empty: the chosen
// folder, or nothing on Cancel. The process's current folder is untouched.
std::optional<std::string> PickFolder(QWidget* owner, const std::string& start);

// Tests answer in place of the modal picker: given the start folder, the
// folder chosen or nothing for Cancel. An empty function restores the picker.
using FolderChooser = std::function<std::optional<std::string>(const std::string& start)>;
void SetFolderChooserForTests(FolderChooser chooser);

}  // namespace kelm::forms
