// Index runs of the search program with a modal progress window: the queue of
// operations (TIndexUpdater), the window that runs them one after another
// (TProgressForm) and the callback that turns the engine's host messages of
// a run (kinds 'A' to 'H', 'M', 'R') into the window's texts, the run
// journal and the user's cancel.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ipc/process_priority.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

namespace kelm {

class TKELMEngine;

// Results of a run: the Part's 1 and 2, and one of ours for a run in which
// an item failed (the failure is shown, never reported as done).
constexpr int kRunDone = 1;
constexpr int kRunCancelled = 2;
constexpr int kRunDeclined = 7;
constexpr int kRunFailed = 3;

struct TIndexUpdaterItem {
  std::string operation;  // "CREATE", "UPDATE" or "REINDEX"
  std::string folder;     // native, with its trailing "/"
  std::string caption;
};

class TIndexUpdater {
 public:
  explicit TIndexUpdater(TKELMEngine& engine) : engine_(engine) {}
  void AddOperation(const std::string& operation, const std::string& folder, const std::string& caption) {
    items_.push_back({operation, folder, caption});
  }
  // Shows the progress window modally: kRunDone, kRunCancelled or kRunFailed.
  int Execute(QWidget* owner);

  TKELMEngine& engine() { return engine_; }
  const std::vector<TIndexUpdaterItem>& items() const { return items_; }
  // Errors of the items that failed ("caption: text").
  std::vector<std::string> errors;
  // Items that finished but could not read every source ("caption: the
  // run's last line", UTF-8): their indexed documents are kept.
  std::vector<std::string> not_read;
  // Called with the window once it is made (tests drive it from here).
  std::function<void(class TProgressForm&)> on_form;

 private:
  TKELMEngine& engine_;
  std::vector<TIndexUpdaterItem> items_;
};

class TProgressForm : public QDialog {
 public:
  TProgressForm(TIndexUpdater& updater, QWidget* owner);
  ~TProgressForm() override;

  // Runs the items in order (the posted start message's handler).
  void WMStartRun();
  void SetStage(int stage);
  void IndexProgress(char kind, const uint8_t* block, bool& stop);
  static std::string CleanStatusText(const std::string& text);
  void ShowStatistics(bool show);
  void StatisticsButtonClick() { ShowStatistics(!statistics_shown_); }
  void OKCancelButtonClick();

  int stage() const { return stage_; }
  bool cancelled() const { return cancel_; }
  QLabel* ProgressLabel() const { return progress_label_; }
  QLabel* StatusLabel() const { return status_label_; }
  QProgressBar* ProgressBar() const { return bar_; }
  QPushButton* OKCancelButton() const { return ok_cancel_; }
  QPushButton* StatisticsButton() const { return statistics_button_; }
  // Row 0..3: name and value labels (Label3/Label3a .. Label6/Label6a).
  QLabel* RowName(int row) const { return names_[row]; }
  QLabel* RowValue(int row) const { return values_[row]; }
  plat::PriorityClass saved_priority() const { return saved_priority_; }
  bool any_failed() const { return failed_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  bool RunItem(size_t n);

  TIndexUpdater& updater_;
  bool cancel_ = false;
  bool failed_ = false;
  bool running_ = false;
  std::string current_folder_;
  int32_t sources_not_read_ = 0;  // the run's count of sources it could not read
  std::string not_read_line_;     // the line that follows that count
  int stage_ = 0;
  bool statistics_shown_ = false;
  plat::PriorityClass saved_priority_;
  QLabel* progress_label_;
  QLabel* status_label_;
  QProgressBar* bar_;
  QPushButton* ok_cancel_;
  QPushButton* statistics_button_;
  QFrame* divider_;
  QWidget* panel_;
  QLabel* names_[4];
  QLabel* values_[4];
};

}  // namespace kelm
