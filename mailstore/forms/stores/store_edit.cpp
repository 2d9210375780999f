/*
 * Edits one store of the table in DropState(), or makes a new one. SetStore fills the controls and
 * keeps in store_ which store, or which insertion place, is meant. Until OK the edits live in the
 * controls alone, so Cancel leaves the table as it was. Each list item carries its encoded field
 * spec as the working copy: the row delegate decodes it to paint, EditClick sends it through the
 * field editor, and FieldSpecs collects the specs for OkClick, which settles the folder before it
 * changes the table.
 */
#include "mailstore/forms/stores/store_edit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "mailstore/forms/controls/dialog_buttons.h"
#include "mailstore/forms/stores/drop_stores.h"
#include "mailstore/forms/stores/field_edit.h"
#include "mailstore/forms/controls/folder_picker.h"
#include "mailstore/forms/controls/modal_run.h"
#include "mailstore/forms/controls/win1252_text.h"
#include "mailstore/native_path.h"
#include "platform/fs/path_resolve.h"
#include "platform/win/message_box.h"

namespace kelm::forms {

namespace {

// The spec's bytes ride in the item beside the label shown.
constexpr int kSpecRole = Qt::UserRole + 1;

// The size goes along with the pointer, so a zero byte inside a spec does not cut it short.
std::string ItemSpec(const QListWidgetItem* item) {
  const QByteArray b = item->data(kSpecRole).toByteArray();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// The new item belongs to no list yet; the list it is added to takes ownership. Only the label is
// converted for display, while the spec bytes are stored unchanged.
QListWidgetItem* MakeItem(const std::string& spec) {
  auto* item = new QListWidgetItem(FromWin1252(DecodeFieldSpec(spec).label));
  item->setData(kSpecRole, QByteArray(spec.data(), static_cast<qsizetype>(spec.size())));
  return item;
}

}  // namespace

// Decodes the spec at each paint instead of using the item's text, because the kind shown in the
// second column is found only in the spec. The painter is shared with the other rows, so its state
// is saved and restored around the pen change.
void TFieldRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  painter->save();
  painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
  painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
  const QByteArray b = index.data(kSpecRole).toByteArray();
  const TFieldSpec f = DecodeFieldSpec(std::string_view(b.constData(), static_cast<size_t>(b.size())));
  QRect r = option.rect;
  r.setLeft(option.rect.left() + 3);
  painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, FromWin1252(f.label));
  const std::string kind = KindDisplayName(f.kind);
  if (!kind.empty()) {
    r.setLeft(option.rect.left() + 150);
    painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QString::fromLatin1(kind.c_str()));
  }
  painter->restore();
}

// The loop tests 1 to 97; if all of those are taken it ends with n at 98, which is returned
// without a test. With numbers 1 and 3 in use, n = 2 is the first name not found and ends the
// search.
std::string ProposedStoreName() {
  // Appended: gcc 12 warns falsely (array-bounds) of literals added to a temporary.
  const auto named = [](int n) { return std::string(kDropholdTitle).append(" ").append(std::to_string(n)); };
  int n = 1;
  for (; n < 98; ++n) {
    const std::string name = named(n);
    bool taken = false;
    for (const TStore& s : DropState().stores) taken = taken || s.Name == name;
    if (!taken) break;
  }
  return named(n);
}

// The controls come first, then the connections, and SetStore last, since it writes to the
// controls and runs UpdateStoreButtons, which needs the buttons to exist. Widgets given a parent
// here are deleted with the dialog.
TConfigEdit::TConfigEdit(QWidget* owner) : QDialog(owner) {
  setObjectName("TConfigEdit");
  setWindowTitle("Knowledge Drophold");
  setWindowFlags(windowFlags() & ~Qt::WindowSystemMenuHint & ~Qt::WindowContextHelpButtonHint);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Knowledge Drophold name", this), 0, 0);
  sname = new QLineEdit(this);
  sname->setObjectName("sname");
  sname->setMaxLength(255);
  grid->addWidget(sname, 0, 1, 1, 2);
  grid->addWidget(new QLabel("Physical location", this), 1, 0);
  sloc = new QLineEdit(this);
  sloc->setObjectName("sloc");
  sloc->setMaxLength(255);
  sloc->setMinimumWidth(300);
  grid->addWidget(sloc, 1, 1);
  Browse = new QPushButton("...", this);
  Browse->setObjectName("Browse");
  Browse->setToolTip("Browse for folder...");
  Browse->setFixedWidth(32);
  grid->addWidget(Browse, 1, 2);
  Auto = new QCheckBox("Automatically allocate in private area", this);
  Auto->setObjectName("Auto");
  grid->addWidget(Auto, 2, 1, 1, 2);
  layout->addLayout(grid);

  layout->addWidget(new QLabel("Profile fields", this));
  auto* list_row = new QHBoxLayout;
  fields = new QListWidget(this);
  fields->setObjectName("fields");
  fields->setItemDelegate(new TFieldRowDelegate(fields));
  fields->setMinimumSize(300, 140);
  list_row->addWidget(fields, 1);
  auto* arrows = new QVBoxLayout;
  bUp = new QToolButton(this);
  bUp->setObjectName("bUp");
  bUp->setArrowType(Qt::UpArrow);
  bUp->setToolTip("Move up");
  bdown = new QToolButton(this);
  bdown->setObjectName("bdown");
  bdown->setArrowType(Qt::DownArrow);
  bdown->setToolTip("Move down");
  arrows->addWidget(bUp);
  arrows->addWidget(bdown);
  arrows->addStretch();
  list_row->addLayout(arrows);
  layout->addLayout(list_row);

  auto* field_buttons = new QHBoxLayout;
  Add = new QPushButton("&Add", this);
  Add->setObjectName("Add");
  Edit = new QPushButton("&Edit", this);
  Edit->setObjectName("Edit");
  Delete = new QPushButton("&Delete", this);
  Delete->setObjectName("Delete");
  field_buttons->addWidget(Add);
  field_buttons->addWidget(Edit);
  field_buttons->addWidget(Delete);
  field_buttons->addStretch();
  layout->addLayout(field_buttons);

  const DialogButtons buttons = MakeOkCancelRow(this, "btn_OK", "btn_cancel");
  btn_OK = buttons.ok;
  btn_cancel = buttons.cancel;
  layout->addLayout(buttons.row);

  // One editor is made for the life of the dialog and used again for each field, so EditClick has
  // to reset it before each run.
  field_edit_ = new TFieldEdit(this);

  connect(sname, &QLineEdit::textChanged, this, [this] { UpdateStoreButtons(); });
  connect(fields, &QListWidget::itemSelectionChanged, this, [this] { UpdateStoreButtons(); });
  connect(fields, &QListWidget::itemDoubleClicked, this, [this] { EditClick(); });
  // The clicked signal comes from the user only, not from setChecked, so SetStore has to set the
  // enabled state of sloc and Browse itself.
  connect(Auto, &QCheckBox::clicked, this, [this] { AutoClick(); });
  connect(Browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(Add, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(Edit, &QPushButton::clicked, this, [this] { EditClick(); });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(bUp, &QToolButton::clicked, this, [this] { bUpClick(); });
  connect(bdown, &QToolButton::clicked, this, [this] { bdownClick(); });
  connect(btn_OK, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
  SetStore(0);
}

TConfigEdit::~TConfigEdit() = default;

void TConfigEdit::SetStore(int n) {
  store_ = n;
  fields->clear();
  const TStore* s = n > 0 ? StoreAt(n) : nullptr;
  if (s) {
    sname->setText(FromWin1252(s->Name));
    sloc->setText(FromDisplayText(DisplayPath(s->Dir)));
    // An existing store has no automatic choice. Whatever state the hidden box keeps does no harm,
    // as OkClick looks at it only when store_ is 0 or below.
    Auto->hide();
    sloc->setEnabled(true);
    Browse->setEnabled(true);
    for (const std::string& spec : s->Fields) fields->addItem(MakeItem(spec));
  } else {
    // A number above 0 that has no store becomes 0, a new store at the end. With three stores, 7
    // turns into 0, while -2 stays -2 and keeps its insertion place.
    store_ = n > 0 ? 0 : n;
    sname->setText(FromWin1252(ProposedStoreName()));
    sloc->clear();
    sname->selectAll();
    Auto->show();
    Auto->setChecked(true);
    sloc->setEnabled(false);
    Browse->setEnabled(false);
  }
  // No row is selected at the start, so the buttons that act on a field begin disabled.
  fields->setCurrentRow(-1);
  fields->clearSelection();
  UpdateStoreButtons();
}

// Qt keeps the current row apart from the selection, and a current row can remain when nothing is
// selected; the row therefore counts only with a selection. In a list of three with row 2
// selected, Up is enabled and Down is not, as 2 is not below 3 - 1.
void TConfigEdit::UpdateStoreButtons() {
  const int row = fields->selectedItems().isEmpty() ? -1 : fields->currentRow();
  btn_OK->setEnabled(!sname->text().isEmpty());
  Edit->setEnabled(row >= 0);
  Delete->setEnabled(row >= 0);
  bUp->setEnabled(row > 0);
  bdown->setEnabled(row >= 0 && row < fields->count() - 1);
}

// The text in sloc stays while it is disabled, so clearing the box brings back what was typed.
void TConfigEdit::AutoClick() {
  sloc->setEnabled(!Auto->isChecked());
  Browse->setEnabled(!Auto->isChecked());
}

// A cancelled or empty choice leaves the location as it was.
void TConfigEdit::BrowseClick() {
  const std::optional<std::string> chosen = PickFolder(this, PathFromDisplay(sloc->text().toStdString()));
  if (chosen && !chosen->empty()) sloc->setText(QString::fromStdString(DisplayPath(*chosen)));
}

// Adding is editing with nothing selected: EditClick then finds row -1 and appends the result.
void TConfigEdit::AddClick() {
  fields->clearSelection();
  fields->setCurrentRow(-1);
  EditClick();
}

// Serves Add, Edit and a double click. The row is fixed before the editor runs, and an accepted
// spec either replaces the item at that row, keeping the field order, or goes to the end when the
// row is -1. A cancelled editor changes nothing in the list.
void TConfigEdit::EditClick() {
  const int row = fields->selectedItems().isEmpty() ? -1 : fields->currentRow();
  field_edit_->Reset();
  if (row >= 0) field_edit_->LoadSpec(ItemSpec(fields->item(row)));
  field_edit_->UpdateFieldButtons();
  if (RunModal(field_edit_) == QDialog::Accepted) {
    const std::string spec = field_edit_->Spec();
    if (row >= 0) {
      // takeItem hands the item over to the caller, so it must be deleted here. The new item goes
      // in at the same index and is made current again for the next step.
      delete fields->takeItem(row);
      fields->insertItem(row, MakeItem(spec));
      fields->setCurrentRow(row);
    } else {
      fields->addItem(MakeItem(spec));
    }
  }
  UpdateStoreButtons();
}

void TConfigEdit::DeleteClick() {
  const int row = fields->selectedItems().isEmpty() ? -1 : fields->currentRow();
  if (row >= 0) delete fields->takeItem(row);
  // Removing a row can make a neighbour current and selected. Clearing the selection disables
  // Delete, so a second press cannot remove a field the user did not pick.
  fields->clearSelection();
  UpdateStoreButtons();
}

// Moves the item itself, so its spec travels with it. The selection does not follow a taken item,
// hence setCurrentRow, which lets repeated presses carry the same field further.
void TConfigEdit::bUpClick() {
  const int row = fields->currentRow();
  if (row <= 0) return;
  QListWidgetItem* item = fields->takeItem(row);
  fields->insertItem(row - 1, item);
  fields->setCurrentRow(row - 1);
  UpdateStoreButtons();
}

void TConfigEdit::bdownClick() {
  const int row = fields->currentRow();
  if (row < 0 || row >= fields->count() - 1) return;
  QListWidgetItem* item = fields->takeItem(row);
  // The rows below have moved up by one after takeItem, so row + 1 lies just past the old
  // neighbour: A B C with row 0 becomes B C, and inserting at 1 gives B A C.
  fields->insertItem(row + 1, item);
  fields->setCurrentRow(row + 1);
  UpdateStoreButtons();
}

std::vector<std::string> TConfigEdit::FieldSpecs() const {
  std::vector<std::string> specs;
  for (int i = 0; i < fields->count(); ++i) specs.push_back(ItemSpec(fields->item(i)));
  return specs;
}

void TConfigEdit::OkClick() {
  if (sname->text().isEmpty()) return;
  auto& stores = DropState().stores;
  const std::string name = ToWin1252(sname->text());

  // The folder first, so that a store is never entered without one.
  std::string dir = PathFromDisplay(sloc->text().trimmed().toStdString());
  // The box counts for a new store only. An existing store whose location was emptied also gets a
  // private folder through the next test.
  if (store_ <= 0 && Auto->isChecked()) dir.clear();
  if (dir.empty()) {
    dir = MakePrivateStoreDir(name);
    if (dir.empty()) {
      StoreMessage("No folder can be made for this store in the drophold " + DisplayPath(DropState().root), kDropholdTitle,
                   plat::MB_OK | plat::MB_ICONERROR);
      return;
    }
  } else if (std::string full; plat::FullWinPath(dir, &full) == 0) {
    // The full path replaces the typed one only if it could be worked out; otherwise the typed
    // path is kept.
    dir = full;
  }
  dir = mail::WithBackslash(dir);

  int n = store_;
  if (n <= 0) {
    if (StoreCount() >= kMaxStores) return;
    // 0 appends; -k goes after store k.
    int at = n == 0 ? StoreCount() + 1 : -n + 1;
    // Places count from 1. With three stores, -1 gives 2, just after the first store, while -9
    // gives 10 and is cut to 4, the end.
    if (at > StoreCount() + 1) at = StoreCount() + 1;
    TStore fresh;
    // A new store takes the level of the one before it and so starts as its sibling; the first in
    // the table gets level 1. For at = 3 the predecessor is index 1.
    fresh.Level = at > 1 ? stores[static_cast<size_t>(at - 2)].Level : 1;
    stores.insert(stores.begin() + (at - 1), std::move(fresh));
    n = at;
  }
  // Taken after the insertion, which may move the vector's elements and would leave an earlier
  // reference dangling.
  TStore& s = stores[static_cast<size_t>(n - 1)];
  s.Name = name;
  s.Dir = dir;
  MakeStoreDir(s.Dir);
  s.Fields = FieldSpecs();
  // Set before accept, so that StoreNumber already gives the new store's real number to whoever
  // handles the acceptance.
  store_ = n;
  accept();
}

}  // namespace kelm::forms
