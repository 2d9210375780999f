// The two views of the main window that follow the search: the result list
// and the preview, the program's own widgets with the few calls the main
// window makes of them under its own names.
#pragma once

#include <QHeaderView>
#include <QString>
#include <functional>
#include <vector>

#include "app/components/kelm_search.h"
#include "app/views/kelm_doc_view.h"
#include "app/views/search_results.h"

namespace kelm {

// The result list; a double click or Enter on a selected row opens it.
class TMainResults : public TKELMSearchResults {
 public:
  explicit TMainResults(QWidget* parent = nullptr);
  // 0-based current row, -1 none.
  int SelectedRow() const;
  // The selected rows' list positions in list order.
  std::vector<int32_t> SelectedRows() const;
  // As a click on the row would: the row's document becomes the search's.
  void SelectRow(int row);
  QHeaderView* horizontalHeader() const { return header(); }
  std::function<void()> OnDblClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The program's drag source starts drags (with the data it renders on
  // request); the view only keeps a press on a selected row from narrowing
  // the selection before the drag.
  void startDrag(Qt::DropActions) override {}
};

// The program's document view: the preview of the search's current
// document, and the view of a message viewer window.
class TMainPreview : public TKELMDocView {
 public:
  // The programs' look: text only, without the gutter, margin line or
  // annotation icons.
  explicit TMainPreview(QWidget* parent = nullptr) : TKELMDocView(parent) {
    SetGutterVisible(false);
    SetShowMargin(false);
    SetShowAnnotations(false);
  }
  // The selection as plain and rich text, rendered when a consumer asks.
  void CopyToClipboard() override;
  // The line (1-based) at the top of the view, where the view puts the hit it
  // steps to; 0 when nothing is shown.
  int CurrentHitLine() const { return HasContent() ? TopLine() + 1 : 0; }
  // The document's printable line text, lines joined by LF.
  QString toPlainText() const;
};

}  // namespace kelm
