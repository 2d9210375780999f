// The two views of the main window that follow the search: the result list
// and the preview. Until the program's own list and document view are part
// of the build, plain Qt stand-ins with the same operations take their
// place; the main window names only TMainResults and TMainPreview, so
// swapping in the real widgets is a change of this file alone.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <QTextBrowser>
#include <functional>
#include <memory>
#include <string>

#include "app/components/kelm_search.h"

namespace kelm {

class IKELMDocument;

// Rows of the search's current result list: From/To, Subject, Hit Count.
class TResultsStandInModel : public QAbstractTableModel {
 public:
  explicit TResultsStandInModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Reset(TKELMSearch* search, int rows);

 private:
  TKELMSearch* search_ = nullptr;
  int rows_ = 0;
};

class TResultsStandIn : public QTableView {
 public:
  explicit TResultsStandIn(QWidget* parent = nullptr);
  ~TResultsStandIn() override;
  TKELMSearch* Search() const { return search_; }
  void SetSearch(TKELMSearch* search);
  int RowCount() const { return model_.rowCount(); }
  // 0-based selected row, -1 none.
  int SelectedRow() const;
  void SelectRow(int row);
  void ResetColumns() {}
  const QString& NoItemsText() const { return no_items_text_; }
  void SetNoItemsText(const QString& text) { no_items_text_ = text; }
  std::function<void()> OnDblClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void SearchNotify(TKELMSearch& search, uint8_t notification);
  TResultsStandInModel model_;
  QString no_items_text_;
  TKELMSearch* search_ = nullptr;
  TKELMSearchNotifyLink link_;
  bool own_selection_ = false;
};

// The current document's lines with their hits marked; steps between hits.
class TPreviewStandIn : public QTextBrowser {
 public:
  explicit TPreviewStandIn(QWidget* parent = nullptr);
  ~TPreviewStandIn() override;
  TKELMSearch* Search() const { return search_; }
  void SetSearch(TKELMSearch* search);
  const std::shared_ptr<IKELMDocument>& CurrentDocument() const { return document_; }
  bool HasContent() const { return document_ != nullptr; }
  void GoToNextHit(bool skip_visible);
  void GoToPreviousHit(bool skip_visible);
  // 0: a hit before the current one; 1: after it.
  bool CanGoToHit(int direction) const;
  // The line (1-based) of the hit shown last; 0 none.
  int CurrentHitLine() const { return hit_line_; }
  void SetHighlightColor(const QColor& colour) { hit_colour_ = colour; }
  QColor HighlightColor() const { return hit_colour_; }
  std::function<void()> OnDocumentLoading;

 private:
  void SearchNotify(TKELMSearch& search, uint8_t notification);
  void ShowDocument();
  void ScrollToLine(int line);
  TKELMSearch* search_ = nullptr;
  TKELMSearchNotifyLink link_;
  std::shared_ptr<IKELMDocument> document_;
  int hit_line_ = 0;
  QColor hit_colour_ = QColor(255, 255, 0);
};

using TMainResults = TResultsStandIn;
using TMainPreview = TPreviewStandIn;

// A display line's text without its in-band bytes, as HTML with the hit
// runs (6 ... 2) marked in the colour.
QString DisplayLineHtml(const std::string& line, const QColor& hit, int language);

}  // namespace kelm
