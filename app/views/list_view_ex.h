// TCustomListViewEx: a report list with a sort arrow in the header of its
// sort column that moves and flips on header clicks, a text sort for lists
// that hold their own items, hooks for the header's resizing and dragging,
// and a text painted when the list has no rows.
#pragma once

#include <QString>
#include <QTreeView>
#include <functional>

namespace kelm {

class TCustomListViewEx : public QTreeView {
  Q_OBJECT
 public:
  explicit TCustomListViewEx(QWidget* parent = nullptr);

  bool ColumnClickSort() const { return sort_on_click_; }
  void SetColumnClickSort(bool on) { sort_on_click_ = on; }
  // -1: no column shows the arrow. Direction 0 ascending, 1 descending.
  int SortColumn() const { return sort_column_; }
  int SortDirection() const { return sort_direction_; }
  void SetSortColumn(int column) { ColumnSortClick(column, sort_direction_, false); }
  void SetSortDirection(int direction) { ColumnSortClick(sort_column_, direction, false); }
  const QString& NoItemsText() const { return no_items_text_; }
  void SetNoItemsText(const QString& text);

  // The sort event: (column, var handled, direction). Unless it sets
  // handled, the list sorts its own items by text.
  std::function<void(int column, bool& handled, int direction)> OnSort;

  // The header's click: direction 1 when the column is the sort column and
  // ascending, else 0.
  void HeaderClicked(int column);
  virtual void ColumnSortClick(int column, int direction, bool handled);
  virtual void UpdateSortArrow(bool resize_first);
  virtual void ColumnsResized() {}
  virtual void ColumnDragged(int /*index*/, int /*new_position*/) {}
  virtual void ColumnWidthChanged(int /*index*/, int /*width*/) {}

  // The rectangle of a cell in viewport coordinates (display order and the
  // horizontal scroll position taken into account).
  QRect CellRect(int row, int column) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Sorts the model's rows by the text of a column, without regard to case;
  // only for item models that hold their rows (QStandardItemModel).
  void SortItemsByText(int column, int direction);

 private:
  bool sort_on_click_ = true;
  int sort_column_ = -1;
  int sort_direction_ = 0;
  QString no_items_text_;
};

}  // namespace kelm
