// TDocViewPane: the message viewer's view of one result row, the program's
// document view bound to the main window's search. The viewer window only
// knows the pane's interface; the pane owns the view until the window takes
// it as its central widget.
#pragma once

#include <QPointer>
#include <memory>

#include "app/search/main_form_views.h"
#include "app/windows/document_form.h"

namespace kelm {

class TKELMSearch;

class TDocViewPane : public IDocViewPane {
 public:
  explicit TDocViewPane(TKELMSearch& search);
  ~TDocViewPane() override;

  QWidget* Widget() override { return view_; }
  void SetDocument(int32_t row) override;
  std::shared_ptr<IKELMDocument> Document() override;
  bool FindText(const QString& text, bool down, bool match_case, bool whole_word) override;
  void SelectAll() override;
  void CopyToClipboard() override;
  void GoToNextHit(bool skip_visible) override;
  void GoToPreviousHit(bool skip_visible) override;
  bool CanGoToHit(bool forward) override;
  QFont ViewFont() const override;
  void SetViewFont(const QFont& font) override;
  QColor HighlightColor() const override;
  void SetHighlightColor(QColor colour) override;

  TMainPreview* View() const { return view_; }

 private:
  void ViewChanged();
  TKELMSearch& search_;
  QPointer<TMainPreview> view_;
  bool failed_ = false;  // the last row could not be shown
};

}  // namespace kelm
