// The small modal dialog "Exporting..." that drives an export of the
// selected results into one file or a folder, shows the file being written
// and lets the user cancel.
#pragma once

#include <QDialog>
#include <exception>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kelm {

class TResultExport;

class TExportProgressForm : public QDialog {
  Q_OBJECT
 public:
  TExportProgressForm(TResultExport& list, std::string target, QWidget* parent = nullptr);

  // The export's progress callback.
  void KELMProgress(const std::string& file_name, int max, int position, bool& cancel);
  void CancelButtonClick() { cancel_ = true; }

  QLabel* FilenameLabel = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QPushButton* CancelButton = nullptr;

  // Runs in the dialog's modal loop, as the posted message does.
  void WMExportToFile();
  void WMExportToFolder();
  // An error of the export, passed on once the modal loop has ended.
  std::exception_ptr failure;

 private:
  TResultExport& list_;
  std::string target_;
  bool cancel_ = false;
};

// Runs the export (one file per message into a folder, or one file) in the
// modal dialog; a failure to create the single file passes to the caller.
void ShowExportProgress(TResultExport& list, const std::string& target, bool per_message,
                        QWidget* parent = nullptr);

}  // namespace kelm
