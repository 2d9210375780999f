/*
 * Lets the user pick a folder from a tree of native directories, with paths translated at both
 * ends. SelectFolder resolves a Windows path to a native one for the model, and SelectedPath maps
 * the chosen node back. PickFolder ties them together around a modal run, unless a chooser is set
 * to answer instead. The open picker registers itself in g_open for OpenFolderPicker to find.
 */
#include "mailstore/forms/controls/folder_picker.h"

#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "mailstore/forms/controls/dialog_buttons.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/path_resolve.h"

namespace kelm::forms {
namespace {

Tfldselect* g_open = nullptr;  // the dialogs run on one thread
FolderChooser g_chooser;

}  // namespace

Tfldselect::Tfldselect(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Select Folder"));
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setReadOnly(true);
  // Rooted at "/", so folders outside the drive mappings show in the tree as well.
  model_->setRootPath(QStringLiteral("/"));
  tree = new QTreeView(this);
  tree->setObjectName(QStringLiteral("tree"));
  tree->setModel(model_);
  // Leaves only the name column, number 0.
  for (int c = 1; c < model_->columnCount(); ++c) tree->hideColumn(c);
  tree->setHeaderHidden(true);
  tree->setRootIsDecorated(true);
  tree->setIndentation(19);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const DialogButtons buttons = MakeOkCancelRow(this, "btn_ok", "btn_cancel");
  btn_ok = buttons.ok;
  btn_cancel = buttons.cancel;
  connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree);
  layout->addLayout(buttons.row);
  resize(360, 420);
  setFixedSize(size());
  g_open = this;
}

Tfldselect::~Tfldselect() {
  // A picker made later may have taken the place; only the one registered clears it.
  if (g_open == this) g_open = nullptr;
}

void Tfldselect::SelectFolder(const std::string& win_path) {
  std::string native;
  bool exists = false;
  // A path that fails to resolve or does not exist returns here, before the selection is touched.
  if (plat::ResolvePath(win_path, plat::ResolveMode::kExisting, &native, &exists) != 0 || !exists) return;
  const QModelIndex index = model_->index(QString::fromStdString(native));
  if (!index.isValid()) return;
  tree->setCurrentIndex(index);
  tree->scrollTo(index);
}

std::string Tfldselect::SelectedPath() const {
  const QModelIndex index = tree->currentIndex();
  if (!index.isValid()) return {};
  return plat::NativeToWin(model_->filePath(index).toStdString()).value_or(std::string());
}

Tfldselect* OpenFolderPicker() { return g_open; }

std::optional<std::string> PickFolder(QWidget* owner, const std::string& start) {
  if (g_chooser) return g_chooser(start);
  Tfldselect picker(owner);
  if (!start.empty()) picker.SelectFolder(start);
  // Cancel gives nullopt, while OK with no folder selected, or one without a drive mapping, gives
  // an empty string; callers have to tell the two apart.
  if (picker.exec() != QDialog::Accepted) return std::nullopt;
  return picker.SelectedPath();
}

void SetFolderChooserForTests(FolderChooser chooser) { g_chooser = std::move(chooser); }

}  // namespace kelm::forms
