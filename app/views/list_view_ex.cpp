#include "app/views/list_view_ex.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <algorithm>

namespace kelm {

TCustomListViewEx::TCustomListViewEx(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setAllColumnsShowFocus(true);
  setSortingEnabled(false);
  header()->setSectionsClickable(true);
  header()->setSectionsMovable(true);
  header()->setSortIndicatorShown(false);
  header()->setStretchLastSection(false);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int logical) {
    if (sort_on_click_) HeaderClicked(logical);
  });
  connect(header(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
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
  const int direction = column == sort_column_ && sort_direction_ == 0 ? 1 : 0;
  ColumnSortClick(column, direction, false);
}

void TCustomListViewEx::ColumnSortClick(int column, int direction, bool handled) {
  sort_column_ = column;
  sort_direction_ = direction;
  if (OnSort) OnSort(column, handled, direction);
  if (!handled && column >= 0) SortItemsByText(column, direction);
  UpdateSortArrow(false);
}

void TCustomListViewEx::UpdateSortArrow(bool resize_first) {
  if (resize_first) ColumnsResized();
  if (sort_column_ < 0 || !model() || sort_column_ >= model()->columnCount()) {
    header()->setSortIndicatorShown(false);
    return;
  }
  // The header's own indicator: an arrow beside the caption.
  const QSignalBlocker block(header());
  header()->setSortIndicatorShown(true);
  header()->setSortIndicator(sort_column_, sort_direction_ == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QRect TCustomListViewEx::CellRect(int row, int column) const {
  if (!model()) return QRect();
  const QRect r = visualRect(model()->index(row, 0));
  int left = 0;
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
  const int top = style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 5;
  QRect area = viewport()->rect();
  area.setTop(top);
  // Text, never markup.
  p.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, no_items_text_);
}

void TCustomListViewEx::SortItemsByText(int column, int direction) {
  auto* items = qobject_cast<QStandardItemModel*>(model());
  if (!items || column < 0 || column >= items->columnCount()) return;
  std::vector<QList<QStandardItem*>> rows;
  while (items->rowCount() > 0) rows.push_back(items->takeRow(0));
  std::stable_sort(rows.begin(), rows.end(), [&](const QList<QStandardItem*>& a, const QList<QStandardItem*>& b) {
    // A row without that cell compares equal.
    if (column >= a.size() || column >= b.size() || !a[column] || !b[column]) return false;
    const int c = QString::compare(a[column]->text(), b[column]->text(), Qt::CaseInsensitive);
    return direction == 1 ? c > 0 : c < 0;
  });
  for (auto& row : rows) items->appendRow(row);
}

}  // namespace kelm
