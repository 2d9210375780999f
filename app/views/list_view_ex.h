// TCustomListViewEx: a report list with a sort arrow in the header of its
// sort column that moves and flips on header clicks, a text sort for lists
// that hold their own items, hooks for the header's resizing and dragging,
// and a text painted when the list has no rows.
#pragma once

#include <QHeaderView>
#include <QStyleOptionHeader>
#include <QImage>
#include <QString>
#include <QTreeView>
#include <functional>

namespace kelm {

// The 8 x 8 sort arrows: direction 0 (ascending) and 1 (descending), in the
// palette's button shadow and highlight; the rest is transparent.
QImage SortArrowBitmap(int direction, const QPalette& palette);

// The list's header: sections as the style draws them, and the arrow of the
// sort column to the right of its caption.
class TListViewExHeader : public QHeaderView {
 public:
  explicit TListViewExHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
  // -1: no arrow.
  void SetArrow(int section, int direction);
  int ArrowSection() const { return arrow_section_; }
  // Where the arrow of a section is drawn, in the header's viewport.
  QRect ArrowRect(int section) const;
  // The width the arrow takes beside a caption.
  int ArrowRoom() const;
  Qt::Alignment CaptionAlignment(int section) const;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logical) const override;
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logical) const override;

 private:
  int arrow_section_ = -1;
  int arrow_direction_ = 0;
};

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

  TListViewExHeader* Header() const { return header_; }
  // The rectangle of a cell in viewport coordinates (display order and the
  // horizontal scroll position taken into account).
  QRect CellRect(int row, int column) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Sorts the model's rows by the text of a column, without regard to case;
  // only for item models that hold their rows (QStandardItemModel).
  void SortItemsByText(int column, int direction);

 private:
  TListViewExHeader* header_;
  bool sort_on_click_ = true;
  int sort_column_ = -1;
  int sort_direction_ = 0;
  QString no_items_text_;
};

}  // namespace kelm
