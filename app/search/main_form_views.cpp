#include "app/search/main_form_views.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <string>

namespace kelm {

// ---- result list ---------------------------------------------------------------

int TMainResults::SelectedRow() const {
  const QModelIndex i = currentIndex();
  return i.isValid() && i.row() < RowCount() ? i.row() : -1;
}

void TMainResults::SelectRow(int row) {
  if (row >= 0 && row < RowCount()) {
    const QModelIndex index = model().index(row, 0);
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
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OnDblClick && SelectedRow() >= 0) {
    OnDblClick();
    return;
  }
  TKELMSearchResults::keyPressEvent(event);
}

// ---- preview ---------------------------------------------------------------------

QString TMainPreview::toPlainText() const {
  QString out;
  std::string line;
  for (int i = 0; i < LineCount(); ++i) {
    GetLineText(i, false, line);
    std::string printable;
    for (char c : line)
      if (IsPrintableByte(static_cast<uint8_t>(c))) printable += c;
    if (i) out += '\n';
    out += Decode(printable);
  }
  return out;
}

}  // namespace kelm
