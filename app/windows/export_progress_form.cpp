/*
 * Runs an export inside a modal dialog on the one GUI thread. ShowExportProgress queues the export
 * with a timer and enters the modal loop, which then starts it. The export calls back into
 * KELMProgress, which updates the dialog, hands over the cancel flag and pumps events so that the
 * dialog stays alive. When the export returns or throws, the dialog is accepted, the loop ends and
 * a stored exception is raised again for the caller.
 */
#include "app/windows/export_progress_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/program/program_dialogs.h"
#include "app/windows/result_export.h"

namespace kelm {

namespace {

// The file being written: a long path is shortened in the middle, so the
// file's own name stays in view and the dialog keeps its width; text()
// keeps the whole path.
class TPathLabel : public QLabel {
 public:
  explicit TPathLabel(QWidget* parent) : QLabel(parent) {}
  // The hint doesn't depend on the text, so a new path never makes the layout resize the dialog.
  QSize sizeHint() const override { return {kWidth, fontMetrics().height()}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect r = contentsRect();
    painter.setPen(palette().color(QPalette::WindowText));
    // Shortened at paint time to the width the label really has, which may be more than the hint
    // because the layout stretches it.
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
  }

 private:
  static constexpr int kWidth = 360;
};

}  // namespace

TExportProgressForm::TExportProgressForm(TResultExport& list, std::string target, QWidget* parent)
    : QDialog(parent), list_(list), target_(std::move(target)) {
  setWindowTitle("Exporting...");
  setObjectName("ExportProgressForm");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint);
  auto* layout = new QVBoxLayout(this);
  // The file-copy picture beside the file being written.
  auto* top = new QHBoxLayout;
  auto* animate = new QLabel(this);
  animate->setObjectName("Animate");
  animate->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(32, 32));
  top->addWidget(animate);
  FilenameLabel = new TPathLabel(this);
  FilenameLabel->setObjectName("FilenameLabel");
  FilenameLabel->setTextFormat(Qt::PlainText);
  top->addWidget(FilenameLabel, 1);
  layout->addLayout(top);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setTextVisible(false);
  layout->addWidget(ProgressBar);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
}

// The flag is read before the events are pumped, so a click handled in this call reaches the
// export with the next one. Nothing sets cancel_ back to false, so each export needs a form of its
// own.
void TExportProgressForm::KELMProgress(const std::string& file_name, int max, int position,
                                       bool& cancel) {
  FilenameLabel->setText(QString::fromStdString(file_name));
  ProgressBar->setValue(position);
  ProgressBar->setMaximum(max);
  cancel = cancel_;
  QApplication::processEvents();  // the Cancel button works and the dialog repaints
}

void TExportProgressForm::WMExportToFile() {
  try {
    // The export passes cancel second and KELMProgress takes it last; max and position are both
    // int, so the compiler wouldn't notice if they were swapped.
    list_.ExportToFile(target_, [this](const std::string& f, bool& cancel, int max, int position) {
      KELMProgress(f, max, position, cancel);
    });
  } catch (...) {
    failure = std::current_exception();  // never through the event loop
  }
  // Reached after a failure too, as otherwise the modal loop would go on with no export behind it.
  accept();
}

void TExportProgressForm::WMExportToFolder() {
  try {
    list_.ExportToFolder(target_, [this](const std::string& f, bool& cancel, int max,
                                         int position) { KELMProgress(f, max, position, cancel); });
  } catch (...) {
    failure = std::current_exception();
  }
  accept();
}

void ShowExportProgress(TResultExport& list, const std::string& target, bool per_message,
                        QWidget* parent) {
  TExportProgressForm form(list, target, parent);
  // The export starts once the modal loop runs.
  QTimer::singleShot(0, &form, [&form, per_message] {
    if (per_message)
      form.WMExportToFolder();
    else
      form.WMExportToFile();
  });
  form.adjustSize();
  CenterForm(&form);
  form.exec();
  // By now the modal loop has ended, so the exception passes through ordinary calls only.
  if (form.failure) std::rethrow_exception(form.failure);
}

}  // namespace kelm
