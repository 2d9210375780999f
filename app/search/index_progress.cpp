/*
 * Runs queued index operations behind a modal window. Execute builds the window and enters its
 * modal loop, from which WMStartRun takes the items in order through RunItem. The engine reports
 * back through IndexProgress, which updates the labels, lets pending clicks be handled and hands
 * the cancel flag back to the engine. SetStage keeps the window and the run journal at the same
 * stage. Failures are collected in the updater, so one failed item does not stop those after it.
 */
#include "app/search/index_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <cstring>
#include <algorithm>
#include <exception>

#include "app/components/engine_text.h"
#include "app/components/kelm_engine.h"
#include "app/program/program_text.h"
#include "app/program/run_journal.h"
#include "app/program/scoped_flag.h"

namespace kelm {

namespace {

// The rows' names per stage (stage 4 keeps those of the stage before).
const char* const kStageRows[4][4] = {
    {"To be indexed:", "To be updated:", "To be purged:", "Number of folders:"},
    {"Words removed:", "", "", ""},
    {"Messages indexed:", "To be indexed:", "Words read:", "Open errors:"},
    {"Percent complete:", "Words to be added:", "Words added:", "New words:"},
};
// SetStage uses the stage number as index here, so the order must match the stage constants.
const char* const kStageText[5] = {"Scanning for new or changed messages...",
                                   "Deindexing removed or changed messages...", "Indexing messages...",
                                   "Updating index files...", "Indexing Complete"};

// Prefixes of the engine's report lines, tested in this order.
const char* const kStatusPrefixes[] = {"E-Mail      Mapi: ", "E-Mail      OE5: ", "E-Mail "};

// Copied bytewise because the block need not be aligned for an int32_t. No length comes with the
// block, so the engine must supply enough: offset 52 reads bytes 52 to 55.
int32_t Int32At(const uint8_t* block, size_t offset) {
  int32_t v;
  std::memcpy(&v, block + offset, sizeof v);
  return v;
}

QString Thousands(int64_t n) { return QString::fromStdString(FormatThousands(n)); }

}  // namespace

int TIndexUpdater::Execute(QWidget* owner) {
  TProgressForm form(*this, owner);
  int result = kRunCancelled;
  try {
    if (on_form) on_form(form);
    // The run starts once the modal loop runs, as a posted message would.
    QTimer::singleShot(0, &form, [&form] { form.WMStartRun(); });
    result = form.exec();
  } catch (...) {
    // Minimizing the window sets the process to idle priority, and restoring the window does not
    // raise it again. So the saved priority is put back here on a failure and below on a normal
    // end.
    if (plat::GetProcessPriority() != form.saved_priority()) plat::SetProcessPriority(form.saved_priority());
    throw;
  }
  if (plat::GetProcessPriority() != form.saved_priority()) plat::SetProcessPriority(form.saved_priority());
  return result;
}

TProgressForm::TProgressForm(TIndexUpdater& updater, QWidget* owner)
    : QDialog(owner), updater_(updater), saved_priority_(plat::GetProcessPriority()) {
  setWindowTitle("Progress");
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  progress_label_ = new QLabel(this);
  QFont bold = progress_label_->font();
  bold.setBold(true);
  progress_label_->setFont(bold);
  status_label_ = new QLabel(this);
  status_label_->setMinimumWidth(360);
  bar_ = new QProgressBar(this);
  bar_->setTextVisible(false);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->hide();
  layout->addWidget(progress_label_);
  layout->addWidget(status_label_);
  layout->addWidget(bar_);
  auto* buttons = new QHBoxLayout;
  statistics_button_ = new QPushButton("Statistics >>", this);
  ok_cancel_ = new QPushButton("Cancel", this);
  buttons->addWidget(statistics_button_);
  buttons->addStretch();
  buttons->addWidget(ok_cancel_);
  layout->addLayout(buttons);
  divider_ = new QFrame(this);
  divider_->setFrameShape(QFrame::HLine);
  layout->addWidget(divider_);
  panel_ = new QWidget(this);
  auto* grid = new QGridLayout(panel_);
  for (int i = 0; i < 4; ++i) {
    names_[i] = new QLabel(panel_);
    values_[i] = new QLabel("0", panel_);
    values_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(names_[i], i, 0);
    grid->addWidget(values_[i], i, 1);
  }
  layout->addWidget(panel_);
  connect(ok_cancel_, &QPushButton::clicked, this, [this] { OKCancelButtonClick(); });
  connect(statistics_button_, &QPushButton::clicked, this, [this] { StatisticsButtonClick(); });
  ShowStatistics(false);
}

TProgressForm::~TProgressForm() = default;

void TProgressForm::ShowStatistics(bool show) {
  statistics_shown_ = show;
  divider_->setVisible(show);
  panel_->setVisible(show);
  statistics_button_->setText(QString("Statistics ") + (show ? "<<" : ">>"));
  adjustSize();
}

// The button's text is its state: SetStage writes "OK" at the finished stage and "Cancel" at the
// others. Changing the wording there means changing this comparison too.
void TProgressForm::OKCancelButtonClick() {
  if (ok_cancel_->text() == "Cancel")
    cancel_ = true;
  else
    done(kRunDone);
}

void TProgressForm::closeEvent(QCloseEvent* event) {
  // The close box cancels; the window itself closes once the engine stopped.
  cancel_ = true;
  // During a run the engine is still calling back into this window, so the close is refused. The
  // raised flag stops the engine, and WMStartRun then ends the dialog itself.
  if (running_)
    event->ignore();
  else
    QDialog::closeEvent(event);
}

void TProgressForm::reject() {
  // Escape and the close box: as Cancel while a run goes on.
  cancel_ = true;
  if (!running_) QDialog::reject();
}

void TProgressForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
    plat::SetProcessPriority(plat::PriorityClass::kIdle);
  QDialog::changeEvent(event);
}

void TProgressForm::WMStartRun() {
  {
    // closeEvent and reject look at running_ to choose between cancelling and closing, so it has
    // to be set while items run.
    ScopedFlag running(running_);
    for (size_t n = 0; !cancel_ && RunItem(n); ++n) {
    }
  }
  // A cancel outranks a failure: if the first item fails and the user cancels the second, the
  // result is kRunCancelled, with the first error still in the list.
  done(cancel_ ? kRunCancelled : failed_ ? kRunFailed : kRunDone);
}

bool TProgressForm::RunItem(size_t n) {
  if (n >= updater_.items().size()) return false;
  // A copy stays valid even if AddOperation makes the list grow while events are handled during
  // the run.
  const TIndexUpdaterItem item = updater_.items()[n];
  setWindowTitle(QString::fromStdString(item.caption));
  cancel_ = false;
  current_folder_ = item.folder;
  try {
    // Cleared before the first SetStage, which already writes to the journal.
    ClearRunJournal(current_folder_);
    // Both belong to one item; left over, they would report the previous item's unread sources
    // again.
    sources_not_read_ = 0;
    not_read_line_.clear();
    SetStage(rsScanning);
    std::string folder = current_folder_;
    // "/mail/" becomes "/mail", while the root "/" is left whole.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();  // the engine's form
    updater_.engine().RunIndexFunction(folder, item.operation, [this](char kind, const uint8_t* block, bool& stop) {
      IndexProgress(kind, block, stop);
    });
    // Reached only when the engine returns without an exception, so a finished stage in the
    // journal stands for a completed run.
    SetStage(rsFinished);
    if (sources_not_read_ > 0) {
      // Finished, and kept what it could not read: said, never shown as done.
      WriteRunJournalNotRead(current_folder_, not_read_line_);
      updater_.not_read.push_back(item.caption + ": " + FromEngineText(not_read_line_).toStdString());
    }
  } catch (const std::exception& e) {
    // No FINISHED: the journal shows the run as unfinished. A cancel is not
    // a failure; anything else is recorded and shown after the run.
    if (!cancel_) {
      failed_ = true;
      updater_.errors.push_back(item.caption + ": " + e.what());
      WriteRunJournalError(current_folder_, e.what());
    }
  } catch (...) {
    if (!cancel_) {
      failed_ = true;
      updater_.errors.push_back(item.caption + ": unknown failure");
    }
  }
  return true;
}

void TProgressForm::SetStage(int stage) {
  WriteRunJournalStage(current_folder_, stage);
  stage_ = stage;
  progress_label_->setText(kStageText[stage]);
  if (stage == rsUpdating || stage == rsFinished) status_label_->clear();
  bar_->setVisible(stage == rsReading || stage == rsUpdating);
  // No Cancel click is taken while words are removed or the index files are updated.
  ok_cancel_->setEnabled(stage != rsDeindexing && stage != rsUpdating);
  ok_cancel_->setText(stage == rsFinished ? "OK" : "Cancel");
  // The finished stage has no row names, so the last figures stay on view, and indexing the table
  // with it would run past its end.
  if (stage < rsFinished) {
    for (int i = 0; i < 4; ++i) {
      names_[i]->setText(kStageRows[stage][i]);
      // A row without a name gets no zero: deindexing shows "Words removed:" with 0 and three
      // blank rows.
      values_[i]->setText(kStageRows[stage][i][0] ? "0" : "");
    }
    if (stage == rsUpdating) values_[0]->setText("0%");
  }
  // Draws the new stage before the engine goes on. Handlers for waiting clicks can run inside this
  // call.
  QApplication::processEvents();
}

// The kind decides how the block is read. Kinds A, C, E and G only change the stage; the rest
// carry figures or text.
void TProgressForm::IndexProgress(char kind, const uint8_t* block, bool& stop) {
  switch (kind) {
    case 'A': SetStage(rsScanning); break;
    case 'C': SetStage(rsDeindexing); break;
    case 'E': SetStage(rsReading); break;
    case 'G': SetStage(rsUpdating); break;
    case 'B': {
      // The block starts with a 16-bit selector, and its 32-bit count lies at offset 4.
      int16_t which;
      std::memcpy(&which, block, sizeof which);
      const QString count = Thousands(Int32At(block, 4));
      // The selectors do not follow the order of the rows: 4 fills "To be indexed:", 6 "To be
      // updated:", 5 "To be purged:" and 1 "Number of folders:".
      switch (which) {
        case 1: values_[3]->setText(count); break;
        case 4: values_[0]->setText(count); break;
        case 5: values_[2]->setText(count); break;
        case 6: values_[1]->setText(count); break;
        case KELM_SCAN_SOURCES_NOT_READ: sources_not_read_ = Int32At(block, 4); break;
        default: break;
      }
      break;
    }
    case 'D': {
      const QString count = Thousands(Int32At(block, 0));
      status_label_->setText(count + " Words Deindexed");
      values_[0]->setText(count);
      break;
    }
    case 'F':
    case 'H': {
      // Both kinds share one layout, and the current stage gives the figures their meaning. While
      // reading, offset 0 is the messages indexed, 8 those to be indexed, 4 the words read and 52
      // the open errors. While updating, offset 0 is a percentage and the others count words.
      const int32_t v0 = Int32At(block, 0), v4 = Int32At(block, 4), v8 = Int32At(block, 8), v52 = Int32At(block, 52);
      if (stage_ == rsReading) {
        // The documents read against the documents to read, whatever the
        // position when the first report came.
        if (v8 > 0) bar_->setMaximum(v8);
        // With 50 of 200 documents read the bar stands at a quarter. A position above the maximum
        // is held there, and a total of zero leaves the earlier maximum.
        bar_->setValue(std::clamp(v0, 0, bar_->maximum()));
      } else if (stage_ == rsUpdating) {
        // Reading may have left a document count as the maximum, so the percentage scale is set
        // again.
        bar_->setMaximum(100);
        bar_->setValue(std::clamp(v0, 0, 100));
      }
      values_[0]->setText(Thousands(v0) + (stage_ == rsUpdating ? "%" : ""));
      values_[1]->setText(Thousands(v8));
      values_[2]->setText(Thousands(v4));
      values_[3]->setText(Thousands(v52));
      break;
    }
    case 'M':
    case 'R': {
      const char* text = reinterpret_cast<const char*>(block);
      // Keeps the first text line that arrives after a nonzero count of unread sources; later
      // lines do not replace it. At most 256 bytes are taken, so a text without a terminator is
      // not read beyond that.
      if (sources_not_read_ > 0 && not_read_line_.empty()) not_read_line_.assign(text, strnlen(text, 256));
      status_label_->setText(FromEngineText(CleanStatusText(std::string(text, strnlen(text, 256)))));
      break;
    }
    default: break;
  }
  stop = cancel_;
  QApplication::processEvents();
  // Looks again because a click handled just now may have set the flag; the engine then hears of
  // it from this report, not the next.
  stop = stop || cancel_;
}

std::string TProgressForm::CleanStatusText(const std::string& text) {
  std::string s = text;
  // The cast matters: where char is signed, bytes above 127 are negative and would be blanked as
  // well.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  // Only the first match is cut, so the longer prefixes must precede "E-Mail ". "E-Mail      OE5:
  // Inbox" gives "Inbox"; with the short one first, "OE5: " would remain.
  for (const char* prefix : kStatusPrefixes)
    if (s.compare(0, std::strlen(prefix), prefix) == 0) return s.substr(std::strlen(prefix));
  return s;
}

}  // namespace kelm
