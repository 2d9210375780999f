// The two views of the main window that follow the search: the result list
// and the preview, the program's own widgets with the few calls the main
// window makes of them under its own names.
#pragma once

#include <QHeaderView>
#include <QString>
#include <functional>

#include "app/components/kelm_search.h"
#include "app/views/kelm_doc_view.h"
#include "app/views/search_results.h"

namespace kelm {

// The result list; a double click or Enter on a selected row opens it.
class TMainResults : public TKELMSearchResults {
 public:
  explicit TMainResults(QWidget* parent = nullptr) : TKELMSearchResults(parent) {}
  // 0-based current row, -1 none.
  int SelectedRow() const;
  // As a click on the row would: the row's document becomes the search's.
  void SelectRow(int row);
  QHeaderView* horizontalHeader() const { return header(); }
  std::function<void()> OnDblClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// The preview: the document view of the search's current document.
class TMainPreview : public TKELMDocView {
 public:
  explicit TMainPreview(QWidget* parent = nullptr) : TKELMDocView(parent) {}
  // The line (1-based) at the top of the view, where the view puts the hit it
  // steps to; 0 when nothing is shown.
  int CurrentHitLine() const { return HasContent() ? TopLine() + 1 : 0; }
  // The document's printable line text, lines joined by LF.
  QString toPlainText() const;
};

}  // namespace kelm
