/*
 * Lets the user tick, order and size the columns of the results and pick the relevance colour. The
 * caller adds the columns, runs exec and then reads the ticked columns and the colour. Each list
 * item carries its tick and its type and width packed into one number, so the list is the whole
 * state and a moved item takes everything along. Changes go into the items at once and Cancel does
 * not undo them, so the caller must go by the code exec returns. After each action lstColumnsClick
 * brings the width field and the buttons in line with the current row.
 */
#include "app/views/column_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace kelm {

namespace {

// The item data role that holds the number made by Pack.
constexpr int kPackedRole = Qt::UserRole + 1;
constexpr uint32_t kDefaultRelevanceColor = 3513087;  // 0x00359AFF, blue-green-red

// Colours are kept as the list stores them: 0x00BBGGRR.
QColor FromBgr(uint32_t v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }
// The inverse of FromBgr; the alpha part is dropped. Maroon, red 128 alone, becomes 0x000080.
uint32_t ToBgr(QColor c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue()) << 16;
}

// The type takes the low 16 bits and the width the high 16: type 3 at 80 pixels is 80 * 65536 + 3
// = 5242883. Higher bits of either are cut off, so neither can spill into the other.
uint32_t Pack(int type, int width) {
  return (static_cast<uint32_t>(type) & 0xFFFF) | (static_cast<uint32_t>(width) & 0xFFFF) << 16;
}

}  // namespace

TFrmColumns::TFrmColumns(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Customize Columns");
  setFixedSize(322, 319);
  auto* label1 = new QLabel(
      "Check the colums that you would like to make visible in the results.  Use the Move Up and Move Down "
      "buttons to reorder the columns.",
      this);
  label1->setWordWrap(true);
  label1->setTextFormat(Qt::PlainText);
  lstColumns = new QListWidget(this);
  cmdMoveUp = new QPushButton("Move &Up", this);
  cmdMoveDown = new QPushButton("Move &Down", this);
  cmdShow = new QPushButton("&Show", this);
  cmdHide = new QPushButton("&Hide", this);
  edtPixelWidth = new QLineEdit(this);
  // Three digits at most, so the user can enter widths from 0 to 999; the validator also lets the
  // field be empty.
  edtPixelWidth->setMaxLength(3);
  edtPixelWidth->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edtPixelWidth));
  RelevanceColorBox = new QComboBox(this);
  const struct {
    const char* name;
    uint32_t bgr;
  } kColours[] = {{"Default", kDefaultRelevanceColor}, {"Black", 0x000000}, {"Maroon", 0x000080},
                  {"Green", 0x008000}, {"Olive", 0x008080}, {"Navy", 0x800000}, {"Purple", 0x800080},
                  {"Teal", 0x808000}, {"Gray", 0x808080}, {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},
                  {"Lime", 0x00FF00}, {"Yellow", 0x00FFFF}, {"Blue", 0xFF0000}, {"Fuchsia", 0xFF00FF},
                  {"Aqua", 0xFFFF00}, {"White", 0xFFFFFF}, {"Money Green", 0xC0DCC0}, {"Sky Blue", 0xF0CAA6},
                  {"Cream", 0xF0FBFF}, {"Medium Gray", 0xA4A0A0}};
  for (const auto& c : kColours) {
    QPixmap swatch(12, 12);
    swatch.fill(FromBgr(c.bgr));
    // The stored number travels as the entry's data, by which SetRelevanceColor finds it and
    // GetRelevanceColor reads it back.
    RelevanceColorBox->addItem(QIcon(swatch), c.name, c.bgr);
  }
  cmdOK = new QPushButton("OK", this);
  cmdOK->setDefault(true);
  cmdCancel = new QPushButton("Cancel", this);
  cmdReset = new QPushButton("&Default", this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(label1, 0, 0, 1, 2);
  grid->addWidget(lstColumns, 1, 0, 5, 1);
  grid->addWidget(cmdMoveUp, 1, 1);
  grid->addWidget(cmdMoveDown, 2, 1);
  grid->addWidget(cmdShow, 3, 1);
  grid->addWidget(cmdHide, 4, 1);
  auto* width_row = new QHBoxLayout;
  width_row->addWidget(new QLabel("The selected column should be ", this));
  width_row->addWidget(edtPixelWidth);
  width_row->addWidget(new QLabel("pixels wide.", this));
  grid->addLayout(width_row, 6, 0, 1, 2);
  auto* colour_row = new QHBoxLayout;
  colour_row->addWidget(new QLabel("Relevance Color:", this));
  colour_row->addWidget(RelevanceColorBox, 1);
  grid->addLayout(colour_row, 7, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdReset);
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  grid->addLayout(buttons, 8, 0, 1, 2);

  connect(lstColumns, &QListWidget::currentRowChanged, this, [this] { lstColumnsClick(); });
  connect(lstColumns, &QListWidget::itemChanged, this, [this] {
    // itemChanged also fires for data set by code, so updating_ mutes it while an item is being
    // built or moved. A tick clicked by the user gets through and refreshes the buttons.
    if (!updating_) lstColumnsClick();
  });
  // textEdited fires for the user's typing only, so the setText in lstColumnsClick does not come
  // back here as a new width.
  connect(edtPixelWidth, &QLineEdit::textEdited, this, [this] { edtPixelWidthChange(); });
  connect(cmdShow, &QPushButton::clicked, this, [this] { cmdShowClick(); });
  connect(cmdHide, &QPushButton::clicked, this, [this] { cmdHideClick(); });
  connect(cmdMoveUp, &QPushButton::clicked, this, [this] { cmdMoveUpClick(); });
  connect(cmdMoveDown, &QPushButton::clicked, this, [this] { cmdMoveDownClick(); });
  // The three closing buttons differ only in the code that exec returns; resetting to defaults is
  // left to the caller.
  connect(cmdOK, &QPushButton::clicked, this, [this] { done(kColumnsOK); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { done(kColumnsCancel); });
  connect(cmdReset, &QPushButton::clicked, this, [this] { done(kColumnsDefault); });
  SetRelevanceColor(FromBgr(kDefaultRelevanceColor));
}

void TFrmColumns::AddColumn(const QString& caption, bool ticked, int width, int type) {
  for (int i = 0; i < Count(); ++i)
    if (GetColumnType(i) == (type & 0xFFFF)) return;
  // Without this, each setter below would report an item whose packed number is not yet there.
  updating_ = true;
  auto* item = new QListWidgetItem(caption, lstColumns);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  item->setData(kPackedRole, Pack(type, width));
  updating_ = false;
}

int TFrmColumns::Count() const { return lstColumns->count(); }

// The index must lie in 0 .. Count() - 1, here and in the other accessors by index, since the item
// is used unchecked.
int TFrmColumns::GetColumnType(int i) const {
  return static_cast<int>(lstColumns->item(i)->data(kPackedRole).toUInt() & 0xFFFF);
}

int TFrmColumns::GetColumnWidth(int i) const {
  return static_cast<int>(lstColumns->item(i)->data(kPackedRole).toUInt() >> 16);
}

// Packs the number anew, with the type taken from the old one.
void TFrmColumns::SetColumnWidth(int i, int width) { lstColumns->item(i)->setData(kPackedRole, Pack(GetColumnType(i), width)); }

bool TFrmColumns::IsTicked(int i) const { return lstColumns->item(i)->checkState() == Qt::Checked; }

QString TFrmColumns::Caption(int i) const { return lstColumns->item(i)->text(); }

// Gives the packed numbers of the ticked columns from top to bottom, so the order the user
// arranged is the order returned.
std::vector<uint32_t> TFrmColumns::GetCheckedColumns() const {
  std::vector<uint32_t> out;
  for (int i = 0; i < Count(); ++i)
    if (IsTicked(i)) out.push_back(lstColumns->item(i)->data(kPackedRole).toUInt());
  return out;
}

QColor TFrmColumns::GetRelevanceColor() const {
  return FromBgr(RelevanceColorBox->currentData().toUInt());
}

void TFrmColumns::SetRelevanceColor(QColor colour) {
  const uint32_t bgr = ToBgr(colour);
  int at = RelevanceColorBox->findData(bgr);
  // A colour outside the table gets an entry of its own, named by its hex value; setting it again
  // finds that entry instead of adding another.
  if (at < 0) {
    QPixmap swatch(12, 12);
    swatch.fill(colour);
    RelevanceColorBox->addItem(QIcon(swatch), QString("Custom %1").arg(colour.name()), bgr);
    at = RelevanceColorBox->count() - 1;
  }
  RelevanceColorBox->setCurrentIndex(at);
}

int TFrmColumns::exec() {
  if (Count() > 0) SelectEntry(0);
  // Called directly as well, because selecting sends no signal when the list is empty or row 0 is
  // already current.
  lstColumnsClick();
  return QDialog::exec();
}

void TFrmColumns::SelectEntry(int i) { lstColumns->setCurrentRow(i); }

void TFrmColumns::lstColumnsClick() {
  const int i = lstColumns->currentRow();
  // Without a current row the field is emptied and the four buttons are disabled.
  const bool valid = i >= 0 && i < Count();
  edtPixelWidth->setText(valid ? QString::number(GetColumnWidth(i)) : QString());
  cmdShow->setEnabled(valid && !IsTicked(i));
  // Exactly one of Show and Hide is enabled for a valid row.
  cmdHide->setEnabled(valid && !cmdShow->isEnabled());
  cmdMoveUp->setEnabled(valid && i > 0);
  // The ends block the moves: of five columns, row 0 cannot go up and row 4 cannot go down.
  cmdMoveDown->setEnabled(valid && i < Count() - 1);
}

void TFrmColumns::edtPixelWidthChange() {
  const int i = lstColumns->currentRow();
  if (i < 0) return;
  bool ok = false;
  const int width = edtPixelWidth->text().toInt(&ok);
  // Not a number: the width stays as it was.
  if (ok) SetColumnWidth(i, width);
}

void TFrmColumns::cmdShowClick() {
  if (auto* item = lstColumns->currentItem()) item->setCheckState(Qt::Checked);
  lstColumnsClick();
}

void TFrmColumns::cmdHideClick() {
  if (auto* item = lstColumns->currentItem()) item->setCheckState(Qt::Unchecked);
  lstColumnsClick();
}

// Shifts the current item by the given number of rows and keeps it current; a move past either end
// does nothing.
void TFrmColumns::Move(int by) {
  const int i = lstColumns->currentRow();
  const int to = i + by;
  if (i < 0 || to < 0 || to >= Count()) return;
  updating_ = true;
  // takeItem hands the item over without deleting it, and the rows below close up. Moving row 1
  // down takes it out, old row 2 becomes row 1, and inserting at 2 puts the item right after it.
  QListWidgetItem* item = lstColumns->takeItem(i);
  lstColumns->insertItem(to, item);
  updating_ = false;
  // Taking the item out made another row current, so the moved one is selected again and can be
  // moved on with repeated clicks.
  lstColumns->setCurrentRow(to);
  lstColumnsClick();
}

void TFrmColumns::cmdMoveUpClick() { Move(-1); }
void TFrmColumns::cmdMoveDownClick() { Move(1); }

}  // namespace kelm
