/*
 * Turns the selection model and the document view into plain row numbers, text and clipboard data
 * for the main window. Both input handlers call OnDblClick without arguments, so a handler that
 * needs the row has to ask SelectedRow. Rows are checked against RowCount both when read and when
 * set.
 */
#include "app/search/main_form_views.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <string>

#include "app/windows/doc_view_clipboard.h"

namespace kelm {

// ---- result list ---------------------------------------------------------------

TMainResults::TMainResults(QWidget* parent) : TKELMSearchResults(parent) { setDragEnabled(true); }

std::vector<int32_t> TMainResults::SelectedRows() const {
  std::vector<int32_t> rows;
  for (const QModelIndex& i : selectionModel()->selectedRows())
    if (i.row() < RowCount()) rows.push_back(i.row());
  // Qt promises no order for selectedRows, so rows picked as 7, 2, 5 are put back as 2, 5, 7.
  std::sort(rows.begin(), rows.end());
  return rows;
}

int TMainResults::SelectedRow() const {
  const QModelIndex i = currentIndex();
  return i.isValid() && i.row() < RowCount() ? i.row() : -1;
}

void TMainResults::SelectRow(int row) {
  if (row >= 0 && row < RowCount()) {
    const QModelIndex index = model().index(row, 0);
    // Moves the current row and the selection together, so SelectedRow and SelectedRows agree on
    // this row.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
  } else {
    clearSelection();
  }
}

void TMainResults::mouseDoubleClickEvent(QMouseEvent* event) {
  TKELMSearchResults::mouseDoubleClickEvent(event);
  if (OnDblClick && SelectedRow() >= 0) OnDblClick();
}

void TMainResults::keyPressEvent(QKeyEvent* event) {
  // A key that opens a row stops here; without a handler or a current row it goes on to the base
  // class.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OnDblClick && SelectedRow() >= 0) {
    OnDblClick();
    return;
  }
  TKELMSearchResults::keyPressEvent(event);
}

// ---- preview ---------------------------------------------------------------------

void TMainPreview::CopyToClipboard() {
  // With nothing selected the clipboard keeps what it had.
  if (!HasSelection() || !CurrentDocument()) return;
  TDocPoint start, end;
  GetSelectionRange(start, end);
  // The clipboard owns the object; it holds the document while it is there.
  QApplication::clipboard()->setMimeData(new KELMDocView::TDocViewClipboard(
      CurrentDocument(), font(), HighlightColor(), HighlightFontColor(), {end.line, end.column},
      {start.line, start.column}));
}

QString TMainPreview::toPlainText() const {
  QString out;
  std::string line;
  for (int i = 0; i < LineCount(); ++i) {
    GetLineText(i, false, line);
    std::string printable;
    for (char c : line)
      if (IsPrintableByte(static_cast<uint8_t>(c))) printable += c;
    // The LF precedes every line but the first, so three lines get two.
    if (i) out += '\n';
    out += Decode(printable);
  }
  return out;
}

}  // namespace kelm
