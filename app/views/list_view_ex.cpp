/*
 * Extends QTreeView to a report list whose header draws its own sort arrow and which paints a
 * message when the model has no rows. A header click passes through HeaderClicked to
 * ColumnSortClick, which stores the sort state, raises OnSort, sorts the rows unless that was
 * handled, and ends in UpdateSortArrow. The list owns the sort state; the header holds a copy,
 * given to it by UpdateSortArrow, and uses it both to shorten the caption and to place the arrow.
 */
#include "app/views/list_view_ex.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QPainter>
#include <QTextOption>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <algorithm>

namespace kelm {

namespace {

// Rows of the arrows: S button shadow, H button highlight, . transparent.
const char* const kDescending[8] = {"...SH...", "..S..H..", "..S..H..", ".S....H.",
                                    ".S....H.", "S......H", "HHHHHHHH", "........"};
const char* const kAscending[8] = {"SSSSSSSS", "S......H", ".S....H.", ".S....H.",
                                   "..S..H..", "..S..H..", "...SH...", "........"};

}  // namespace

// Direction 1 gives the descending arrow and any other value the ascending one.
QImage SortArrowBitmap(int direction, const QPalette& palette) {
  QImage image(8, 8, QImage::Format_ARGB32);
  // A new QImage has undefined pixels and the loop writes only S and H, so the rest must be
  // cleared first.
  image.fill(Qt::transparent);
  const char* const* rows = direction == 1 ? kDescending : kAscending;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      if (rows[y][x] == 'S') image.setPixel(x, y, palette.color(QPalette::Dark).rgba());
      if (rows[y][x] == 'H') image.setPixel(x, y, palette.color(QPalette::Light).rgba());
    }
  return image;
}

void TListViewExHeader::SetArrow(int section, int direction) {
  arrow_section_ = section;
  arrow_direction_ = direction;
  // Repaints the whole header, since the section that loses the arrow changes as well as the one
  // that gains it.
  viewport()->update();
}

// The arrow's 8 pixels and the gap of 6 between it and the caption. ArrowRect has the same 8 and 6
// written out, so they must change together.
int TListViewExHeader::ArrowRoom() const { return 8 + 6; }

Qt::Alignment TListViewExHeader::CaptionAlignment(int section) const {
  const QVariant v = model() ? model()->headerData(section, orientation(), Qt::TextAlignmentRole) : QVariant();
  return v.isValid() ? Qt::Alignment(v.toInt()) : defaultAlignment();
}

// With a section at 0, 100 wide, a margin of 4 and a caption of 30, the arrow starts at 4 + 30 + 6
// = 40. For a right-aligned caption it starts at 100 - 4 - 30 - 14 = 52, and the caption follows
// at 66.
QRect TListViewExHeader::ArrowRect(int section) const {
  const int left = sectionViewportPosition(section);
  const int width = sectionSize(section);
  const QString caption = model() ? model()->headerData(section, orientation(), Qt::DisplayRole).toString() : QString();
  const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
  // Limits the caption to the same room that initStyleOptionForIndex cuts it to, so the arrow
  // stands beside the shortened text. A section 30 wide with margin 4 leaves 8 pixels for the
  // caption and puts the arrow at 18.
  const int text = std::min(fontMetrics().horizontalAdvance(caption), std::max(0, width - 2 * margin - ArrowRoom()));
  int x;
  if (CaptionAlignment(section) & Qt::AlignRight)  // before a caption that stands at the right
    x = std::max(left + margin, left + width - margin - text - ArrowRoom());
  else
    x = std::min(left + margin + text + 6, left + width - 8 - margin);
  return QRect(x, (height() - 8) / 2, 8, 8);
}

void TListViewExHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logical) const {
  QHeaderView::initStyleOptionForIndex(option, logical);
  // Only the section with the arrow gives up room; the other captions keep the full width.
  if (logical != arrow_section_) return;
  // The caption leaves the arrow its room: cut with an ellipsis when the
  // section is too narrow for both.
  const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
  const int room = sectionSize(logical) - 2 * margin - ArrowRoom();
  if (fontMetrics().horizontalAdvance(option->text) > room)
    option->text = fontMetrics().elidedText(option->text, Qt::ElideRight, std::max(0, room));
}

void TListViewExHeader::paintSection(QPainter* painter, const QRect& rect, int logical) const {
  QHeaderView::paintSection(painter, rect, logical);
  if (logical != arrow_section_) return;
  painter->save();
  // Keeps the arrow inside its own section when that is narrower than the arrow needs; the restore
  // below stops the clip from reaching whatever is painted next.
  painter->setClipRect(rect);
  painter->drawImage(ArrowRect(logical).topLeft(), SortArrowBitmap(arrow_direction_, palette()));
  painter->restore();
}

TCustomListViewEx::TCustomListViewEx(QWidget* parent) : QTreeView(parent), header_(new TListViewExHeader(this)) {
  // Must come before the settings and connections below, because header() returns the new header
  // only from here on.
  setHeader(header_);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setAllColumnsShowFocus(true);
  // Qt's own sorting stays off, so that a click sorts only by way of HeaderClicked.
  setSortingEnabled(false);
  header()->setSectionsClickable(true);
  header()->setSectionsMovable(true);
  header()->setSortIndicatorShown(false);
  header()->setStretchLastSection(false);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int logical) {
    if (sort_on_click_) HeaderClicked(logical);
  });
  connect(header(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
    // The arrow's place depends on the section's width, so it is set again before the hook for
    // derived classes runs.
    UpdateSortArrow(false);
    ColumnWidthChanged(logical, size);
  });
  connect(header(), &QHeaderView::sectionMoved, this,
          [this](int logical, int, int new_visual) { ColumnDragged(logical, new_visual); });
}

void TCustomListViewEx::SetNoItemsText(const QString& text) {
  no_items_text_ = text;
  viewport()->update();
}

void TCustomListViewEx::HeaderClicked(int column) {
  // Repeated clicks on one column alternate 0, 1, 0; a click on another column starts again at 0.
  const int direction = column == sort_column_ && sort_direction_ == 0 ? 1 : 0;
  ColumnSortClick(column, direction, false);
}

void TCustomListViewEx::ColumnSortClick(int column, int direction, bool handled) {
  // The state is stored before OnSort runs, so a handler that asks for the sort column or
  // direction gets the new values.
  sort_column_ = column;
  sort_direction_ = direction;
  // OnSort takes the parameter by reference, so what the handler sets in it decides the next line.
  // A column of -1 raises the event too but sorts nothing.
  if (OnSort) OnSort(column, handled, direction);
  if (!handled && column >= 0) SortItemsByText(column, direction);
  UpdateSortArrow(false);
}

void TCustomListViewEx::UpdateSortArrow(bool resize_first) {
  if (resize_first) ColumnsResized();
  // Setting the sort indicator makes the header emit a signal; blocking it keeps this update from
  // looking like a change made by the user.
  const QSignalBlocker block(header());
  // No sort column, no model, or a column the model does not have: the arrow is removed.
  if (sort_column_ < 0 || !model() || sort_column_ >= model()->columnCount()) {
    header_->SetArrow(-1, 0);
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    return;
  }
  // Our own arrow; the header's indicator keeps the state for those who ask
  // (accessibility) without drawing it.
  header_->SetArrow(sort_column_, sort_direction_);
  header()->setSortIndicator(sort_column_, sort_direction_ == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QRect TCustomListViewEx::CellRect(int row, int column) const {
  if (!model()) return QRect();
  const QRect r = visualRect(model()->index(row, 0));
  int left = 0;
  // Adds up the visible sections that stand before the column in display order. With widths 50 and
  // 80 before it and a scroll position of 20, the cell starts at 50 + 80 - 20 = 110.
  for (int visual = 0; visual < header()->visualIndex(column); ++visual) {
    const int logical = header()->logicalIndex(visual);
    if (!header()->isSectionHidden(logical)) left += header()->sectionSize(logical);
  }
  return QRect(left - horizontalScrollBar()->value(), r.top(), header()->sectionSize(column), r.height());
}

void TCustomListViewEx::paintEvent(QPaintEvent* event) {
  if (model() && model()->rowCount() > 0) {
    QTreeView::paintEvent(event);
    return;
  }
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  p.setFont(font());
  p.setPen(palette().color(QPalette::Text));
  // Leaves the height of a scroll bar and 5 pixels free above the text: an extent of 16 starts it
  // at y = 21.
  const int top = style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 5;
  QRect area = viewport()->rect();
  area.setTop(top);
  // Text, never markup; one wider than the list (an engine error naming its
  // index) goes on over more lines rather than being cut at both ends.
  QTextOption option(Qt::AlignHCenter | Qt::AlignTop);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  p.drawText(QRectF(area), no_items_text_, option);
}

void TCustomListViewEx::SortItemsByText(int column, int direction) {
  auto* items = qobject_cast<QStandardItemModel*>(model());
  if (!items || column < 0 || column >= items->columnCount()) return;
  // takeRow hands over the ownership of the items, and appendRow below gives it back to the model;
  // in between, this vector is all that holds them.
  std::vector<QList<QStandardItem*>> rows;
  while (items->rowCount() > 0) rows.push_back(items->takeRow(0));
  std::stable_sort(rows.begin(), rows.end(), [&](const QList<QStandardItem*>& a, const QList<QStandardItem*>& b) {
    // A row without that cell compares equal.
    if (column >= a.size() || column >= b.size() || !a[column] || !b[column]) return false;
    const int c = QString::compare(a[column]->text(), b[column]->text(), Qt::CaseInsensitive);
    // Descending turns the comparison around instead of reversing the result, so rows with equal
    // text keep their order in both directions.
    return direction == 1 ? c > 0 : c < 0;
  });
  for (auto& row : rows) items->appendRow(row);
}

}  // namespace kelm
