/*
 * Edits the list of stores in place: the button handlers change the table held by DropState, or
 * hand a store to the editor, and then call RefreshStoreList, which rebuilds the rows and sets the
 * buttons again. Rows and stores share one order, so row r is store r + 1, and store number 0
 * means that nothing is selected. okClick writes the table to the settings file, while reject
 * reads the file back over the edits. The files of a deleted store go from the disk at once,
 * outside that scheme.
 */
#include "mailstore/forms/stores/config_window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "mailstore/forms/controls/dialog_buttons.h"
#include "mailstore/forms/stores/drop_stores.h"
#include "mailstore/forms/stores/drophold_autostart.h"
#include "mailstore/forms/controls/modal_run.h"
#include "mailstore/forms/stores/store_edit.h"
#include "mailstore/forms/controls/win1252_text.h"
#include "mailstore/native_path.h"
#include "platform/fs/file_ops.h"
#include "platform/win/message_box.h"

namespace kelm::forms {

namespace {

// Store deletion asks twice above this many entries.
constexpr int kManyStoreFiles = 20;

QToolButton* ArrowButton(QWidget* parent, const char* name, Qt::ArrowType arrow, const char* hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setArrowType(arrow);
  b->setToolTip(hint);
  return b;
}

}  // namespace

// The widgets are children of the window, which deletes them. RefreshStoreList near the end sets
// the state of the list and its buttons, so these must exist before it runs.
TConfigWindow::TConfigWindow(QWidget* owner) : QDialog(owner) {
  setObjectName("TConfigWindow");
  setWindowTitle("Knowledge Drophold Configuration");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Knowledge Drophold list", this));
  auto* list_row = new QHBoxLayout;
  Catlist = new QListWidget(this);
  Catlist->setObjectName("Catlist");
  Catlist->setMinimumSize(320, 200);
  list_row->addWidget(Catlist, 1);
  auto* side = new QVBoxLayout;
  Add = new QPushButton("&Add", this);
  Add->setObjectName("Add");
  Change = new QPushButton("&Edit", this);
  Change->setObjectName("Change");
  Delete = new QPushButton("&Delete", this);
  Delete->setObjectName("Delete");
  side->addWidget(Add);
  side->addWidget(Change);
  side->addWidget(Delete);
  side->addSpacing(12);
  bUp = ArrowButton(this, "bUp", Qt::UpArrow, "Move up");
  bdown = ArrowButton(this, "bdown", Qt::DownArrow, "Move down");
  bLeft = ArrowButton(this, "bLeft", Qt::LeftArrow, "Outdent");
  bRight = ArrowButton(this, "bRight", Qt::RightArrow, "Indent");
  auto* arrows = new QHBoxLayout;
  arrows->addWidget(bLeft);
  auto* updown = new QVBoxLayout;
  updown->addWidget(bUp);
  updown->addWidget(bdown);
  arrows->addLayout(updown);
  arrows->addWidget(bRight);
  side->addLayout(arrows);
  side->addStretch();
  list_row->addLayout(side);
  layout->addLayout(list_row);

  auto* general = new QGroupBox("General", this);
  auto* general_layout = new QVBoxLayout(general);
  cb_startup = new QCheckBox("Automatically start up Knowledge Drophold", general);
  cb_startup->setObjectName("cb_startup");
  cb_startup->setChecked(true);
  general_layout->addWidget(cb_startup);
  layout->addWidget(general);

  const DialogButtons buttons = MakeOkCancelRow(this, "btn_OK", "btn_Cancel");
  btn_OK = buttons.ok;
  btn_Cancel = buttons.cancel;
  layout->addLayout(buttons.row);

  // One editor serves both Add and Edit; SetStore loads it before each run.
  editor_ = new TConfigEdit(this);

  connect(Catlist, &QListWidget::itemSelectionChanged, this, [this] { UpdateListButtons(); });
  connect(Catlist, &QListWidget::itemDoubleClicked, this, [this] { CatlistDblClick(); });
  connect(Add, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(Change, &QPushButton::clicked, this, [this] { ChangeClick(); });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(bUp, &QToolButton::clicked, this, [this] { bUpClick(); });
  connect(bdown, &QToolButton::clicked, this, [this] { bdownClick(); });
  connect(bLeft, &QToolButton::clicked, this, [this] { bLeftClick(); });
  connect(bRight, &QToolButton::clicked, this, [this] { bRightClick(); });
  connect(btn_OK, &QPushButton::clicked, this, [this] { okClick(); });
  connect(btn_Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });

  // The start-up setting is read once, here.
  RefreshStoreList();
  cb_startup->setChecked(DropholdAutostartEnabled());
}

TConfigWindow::~TConfigWindow() = default;

// The list keeps its current row when the selection is cleared, so the selection is tested first.
// The row is also checked against the table, because the rows can be older than the table: with
// the last of three stores just erased, row 2 is no longer below StoreCount() and the result is 0.
int TConfigWindow::Selected() const {
  if (Catlist->selectedItems().isEmpty()) return 0;
  const int row = Catlist->currentRow();
  return row >= 0 && row < StoreCount() ? row + 1 : 0;
}

void TConfigWindow::Select(int store) {
  if (store >= 1 && store <= Catlist->count())
    Catlist->setCurrentRow(store - 1);
  else
    Catlist->clearSelection();
  // Setting the row that is already current sends no selection signal, so the buttons are updated
  // here in either case.
  UpdateListButtons();
}

void TConfigWindow::RefreshStoreList() {
  const int selected = Selected();
  const int scroll = Catlist->verticalScrollBar()->value();
  {
    // Without the blocker, clearing and filling would run UpdateListButtons against a half-built
    // list.
    const QSignalBlocker block(Catlist);
    Catlist->clear();
    // Four spaces stand for each level above the first, so a store of level 3 starts after 8.
    for (const TStore& s : DropState().stores)
      Catlist->addItem(QString(4 * (s.Level - 1), ' ') + FromWin1252(s.Name));
    if (selected >= 1 && selected <= Catlist->count()) Catlist->setCurrentRow(selected - 1);
  }
  // The scroll value is put back last, because making a row current can scroll the list.
  Catlist->verticalScrollBar()->setValue(scroll);
  UpdateListButtons();
}

// StoreAt(0) gives null, so without a selection these six buttons are disabled. The first store
// cannot be indented, whatever its level.
void TConfigWindow::UpdateListButtons() {
  const int n = Selected();
  const TStore* s = StoreAt(n);
  Delete->setEnabled(s != nullptr);
  Change->setEnabled(s != nullptr);
  bUp->setEnabled(s && n > 1);
  bdown->setEnabled(s && n < StoreCount());
  bLeft->setEnabled(s && s->Level > kMinStoreLevel);
  bRight->setEnabled(s && s->Level < kMaxStoreLevel && n > 1);
}

// The editor gets the selected store's number negated, or 0 without a selection. The new store is
// then expected right behind the selected one, else at the end: with store 3 selected the call is
// SetStore(-3), and store 4 is selected afterwards. At kMaxStores the click does nothing.
void TConfigWindow::AddClick() {
  if (StoreCount() >= kMaxStores) return;
  const int selected = Selected();
  editor_->SetStore(selected > 0 ? -selected : 0);
  if (RunModal(editor_) != QDialog::Accepted) return;
  RefreshStoreList();
  Select(selected > 0 ? selected + 1 : StoreCount());
}

// The rows are rebuilt whatever the editor's result, so they follow the table after a cancel too.
void TConfigWindow::ChangeClick() {
  const int selected = Selected();
  if (selected == 0) return;
  editor_->SetStore(selected);
  RunModal(editor_);
  RefreshStoreList();
}

void TConfigWindow::CatlistDblClick() {
  if (Selected() == 0)
    AddClick();
  else
    ChangeClick();
}

// Both questions come before the first deletion, so an answer other than OK leaves files and table
// as they are. The entry is erased in memory alone: if the window is then cancelled, ReadStoreList
// brings the entry back from the settings file and makes its folder anew.
void TConfigWindow::DeleteClick() {
  const int selected = Selected();
  const TStore* s = StoreAt(selected);
  if (!s) return;
  if (StoreMessage("Are you sure you want to delete this Knowledge Store and all data contained therein",
                   kDropholdTitle, plat::MB_OKCANCEL | plat::MB_ICONWARNING) != plat::IDOK)
    return;
  const std::string dir = s->Dir.empty() ? std::string() : mail::WithBackslash(s->Dir);
  // A store whose folder is the drophold's root, the home folder or wider
  // loses its entry only: its files stay.
  const bool wipe = !dir.empty() && IsWipeableStoreDir(dir);
  if (wipe) {
    // Exactly 20 entries pass with the first question alone; 21 bring the second.
    const int count = CountStoreFiles(dir + "*.*");
    if (count > kManyStoreFiles &&
        StoreMessage("This store contains " + std::to_string(count) + " items\r\rAre you REALLY sure?",
                     kDropholdTitle, plat::MB_OKCANCEL | plat::MB_ICONWARNING) != plat::IDOK)
      return;
    DeleteStoreFiles(dir + "*.*");
    // DeleteStoreFiles leaves subfolders and names with a leading dot, so the folder may still
    // hold something here; the result is not looked at.
    plat::RemoveDirectory(dir.substr(0, dir.size() - 1));
  } else if (!dir.empty()) {
    StoreMessage("The files in " + DisplayPath(dir) + " are not deleted: the folder holds more than this store.",
                 kDropholdTitle, plat::MB_OK | plat::MB_ICONINFORMATION);
  }
  // s points into this vector and must not be used after the erase. The refresh keeps the row, so
  // the following store becomes the selected one, or none if the last was deleted.
  auto& stores = DropState().stores;
  stores.erase(stores.begin() + (selected - 1));
  RefreshStoreList();
}

// The test for 0 is needed beside the range test: with nothing selected, moving down gives other =
// 1, which is in range, while StoreAt(0) is null.
void TConfigWindow::MoveSelected(int by) {
  const int selected = Selected();
  const int other = selected + by;
  if (selected == 0 || other < 1 || other > StoreCount()) return;
  std::swap(*StoreAt(selected), *StoreAt(other));
  // The selection moves to the new row first, because RefreshStoreList restores the row it finds
  // selected.
  Catlist->setCurrentRow(other - 1);
  RefreshStoreList();
}

void TConfigWindow::bUpClick() { MoveSelected(-1); }
void TConfigWindow::bdownClick() { MoveSelected(1); }

// The limits of UpdateListButtons are tested again, so that a direct call keeps the level in range
// too.
void TConfigWindow::bRightClick() {
  TStore* s = StoreAt(Selected());
  if (!s || s->Level >= kMaxStoreLevel || Selected() == 1) return;
  ++s->Level;
  RefreshStoreList();
}

void TConfigWindow::bLeftClick() {
  TStore* s = StoreAt(Selected());
  if (!s || s->Level <= kMinStoreLevel) return;
  --s->Level;
  RefreshStoreList();
}

// accept() does not pass through reject(), so the table is not read back over the edits.
void TConfigWindow::okClick() {
  WriteStoreList();
  SetDropholdAutostart(cb_startup->isChecked());
  accept();
}

// Goes through the override below, as Esc does, so the table is reloaded.
void TConfigWindow::CancelClick() { reject(); }

void TConfigWindow::reject() {
  // Drops the changes to the table; deleted files and made folders stay.
  ReadStoreList();
  QDialog::reject();
}

// The table may have changed since the window was last shown, so the rows are rebuilt first. A
// null window counts as cancelled.
int ShowConfigWindow(TConfigWindow* window) {
  if (!window) return QDialog::Rejected;
  window->RefreshStoreList();
  return RunModal(window);
}

}  // namespace kelm::forms
