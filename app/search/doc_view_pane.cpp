#include "app/search/doc_view_pane.h"

#include <QScrollBar>

#include "app/components/engine_text.h"
#include "app/components/kelm_document.h"
#include "app/components/kelm_search.h"
#include "app/views/doc_view.h"

namespace kelm {

TDocViewPane::TDocViewPane(TKELMSearch& search) : search_(search), view_(new TMainPreview) {
  view_->setObjectName("KELMDocView");
  view_->SetHighlightColor(Qt::yellow);
  view_->OnDocumentLoading = [this](TKELMDocView&, int row) {
    if (on_document_loading) on_document_loading(row);
  };
  view_->OnDocumentShown = [this](TKELMDocView&) { ViewChanged(); };
  QScrollBar* bar = view_->verticalScrollBar();
  QObject::connect(bar, &QScrollBar::valueChanged, view_, [this] { ViewChanged(); });
  QObject::connect(bar, &QScrollBar::rangeChanged, view_, [this] { ViewChanged(); });
}

void TDocViewPane::ViewChanged() {
  if (on_view_changed) on_view_changed();
}

// The window that took the view deletes it with itself; a view never taken
// goes with the pane.
TDocViewPane::~TDocViewPane() {
  if (view_ && !view_->parent()) delete view_;
}

void TDocViewPane::SetDocument(int32_t row) {
  if (!view_) return;
  // A fixed row: the view does not follow the search's current document.
  if (view_->Search() != &search_) {
    view_->SetDocument(row);
    view_->SetSearch(&search_);
  }
  // A document the engine cannot give shows why (the view words it): the
  // window's key and menu handlers must not pass an exception to the event loop.
  try {
    view_->SetDocument(row);
    failed_ = !view_->FailureText().isEmpty();
  } catch (const std::exception&) {
    failed_ = true;
    view_->SetLineCount(0);
  }
}

std::shared_ptr<IKELMDocument> TDocViewPane::Document() {
  return view_ && !failed_ ? view_->CurrentDocument() : nullptr;
}

bool TDocViewPane::FindText(const QString& text, bool down, bool match_case, bool whole_word) {
  if (!view_) return false;
  const int options = (match_case ? kFindMatchCase : 0) | (whole_word ? kFindWholeWord : 0);
  // Typed text reaches the document in its own code page.
  const std::shared_ptr<IKELMDocument> shown = Document();
  return view_->FindText(ToEngineText(text, shown ? shown->GetLanguage() : 0), down, options);
}

void TDocViewPane::SelectAll() {
  if (view_) view_->SelectAll();
}

void TDocViewPane::CopyToClipboard() {
  if (view_) view_->CopyToClipboard();
}

void TDocViewPane::GoToNextHit(bool skip_visible) {
  if (view_) view_->GoToNextHit(skip_visible);
}

void TDocViewPane::GoToPreviousHit(bool skip_visible) {
  if (view_) view_->GoToPreviousHit(skip_visible);
}

bool TDocViewPane::CanGoToHit(bool forward) { return view_ && view_->CanGoToHit(forward ? 1 : 0); }

QFont TDocViewPane::ViewFont() const { return view_ ? view_->font() : QFont(); }

void TDocViewPane::SetViewFont(const QFont& font) {
  if (view_) view_->setFont(font);
}

QColor TDocViewPane::HighlightColor() const { return view_ ? view_->HighlightColor() : QColor(); }

void TDocViewPane::SetHighlightColor(QColor colour) {
  if (view_) view_->SetHighlightColor(colour);
}

}  // namespace kelm
