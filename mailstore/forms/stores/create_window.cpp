/*
 * Builds two small modal dialogs and the functions that run them. A folder has its Windows form
 * outside and its display form inside the box: AskStoreRoot converts the proposal on the way in
 * and the typed text on the way out, and BrowseClick does the same around the folder picker. OK
 * closes the dialog without looking at the text, so the caller has to check the answer.
 */
#include "mailstore/forms/stores/create_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "mailstore/forms/controls/dialog_buttons.h"
#include "mailstore/forms/stores/display_path.h"
#include "mailstore/forms/controls/folder_picker.h"
#include "mailstore/forms/controls/modal_run.h"

namespace kelm::forms {

TCreateWindow::TCreateWindow(QWidget* owner) : QDialog(owner) {
  setObjectName("TCreateWindow");
  setWindowTitle("Create Knowledge Drophold");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Create new KELM Knowledge Drophold in:", this));
  auto* row = new QHBoxLayout;
  dirbox = new QLineEdit(this);
  dirbox->setObjectName("dirbox");
  dirbox->setMinimumWidth(320);
  Browse = new QPushButton("...", this);
  Browse->setObjectName("Browse");
  Browse->setToolTip("Browse for folder...");
  Browse->setFixedWidth(32);
  row->addWidget(dirbox);
  row->addWidget(Browse);
  layout->addLayout(row);
  const DialogButtons buttons = MakeOkCancelRow(this, "btn_OK", "btn_Cancel");
  btn_OK = buttons.ok;
  btn_Cancel = buttons.cancel;
  layout->addLayout(buttons.row);
  connect(Browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCreateWindow::BrowseClick() {
  // PickFolder leaves the process's current folder alone.
  const std::optional<std::string> chosen = PickFolder(this, PathFromDisplay(dirbox->text().toStdString()));
  // A cancelled picker leaves the typed text as it was.
  if (chosen && !chosen->empty()) dirbox->setText(QString::fromStdString(DisplayPath(*chosen)));
}

// The single button is the default, so Enter closes the notice.
TNewDrophold::TNewDrophold(QWidget* owner) : QDialog(owner) {
  setObjectName("TNewDrophold");
  setWindowTitle("New Knowledge Drophold");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("A new KELM Knowledge Drophold has been initialized.", this));
  layout->addWidget(new QLabel(
      "Drag files or scraps of text to the drophold. Click on it directly to configure or import files.", this));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btn_OK = new QPushButton("OK", this);
  btn_OK->setObjectName("btn_OK");
  btn_OK->setDefault(true);
  buttons->addWidget(btn_OK);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(btn_OK, &QPushButton::clicked, this, &QDialog::accept);
}

// Cancel gives nullopt, while OK on a blank box gives an empty string, since PathFromDisplay trims
// the text; CreateStore treats both as giving up. The dialog lives on the stack, so its text is
// read before it goes out of scope.
std::optional<std::string> AskStoreRoot(const std::string& proposal) {
  TCreateWindow window(nullptr);
  window.dirbox->setText(QString::fromStdString(DisplayPath(proposal)));
  if (RunModal(&window) != QDialog::Accepted) return std::nullopt;
  return PathFromDisplay(window.dirbox->text().toStdString());
}

// Returns once the notice is closed; its result carries no choice and is dropped.
void ShowNewDropholdNotice() {
  TNewDrophold notice(nullptr);
  RunModal(&notice);
}

}  // namespace kelm::forms
