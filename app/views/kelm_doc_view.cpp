/*
 * Shows one document of a search in a line-based view and keeps it in step with that search.
 * Notifications come in through link_ and, while the view follows the current document, restart a
 * timer; its timeout queues a call that ends in SetDocument. That loads the document, sets code
 * page, line count and scroll position, or stores a failure text for paintEvent. The overrides for
 * lines and annotations read from document_ and turn failures into empty results. View lines count
 * from 0 and document lines from 1, hence the + 1 and - 1 at the calls between them.
 */
#include "app/views/kelm_doc_view.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

#include "app/components/engine_text.h"
#include "app/components/kelm_document.h"
#include "app/components/kelm_exception.h"

namespace kelm {

namespace {

constexpr int kShowDelayMs = 250;
// Bounds the steps past hits that are already on screen; when it is used up, the view scrolls to
// the hit reached so far.
constexpr int kMaxSkips = 25;
// Bounds the loop in GetLineAnnotations, which otherwise runs for as long as the document keeps
// reporting annotations.
constexpr size_t kMaxLineAnnotations = 256;

}  // namespace

TKELMDocView::TKELMDocView(QWidget* parent) : TCustomDocView(parent) {
  resize(200, 200);
  document_mode_ = true;
  link_.owner = this;
  link_.handler = [this](TKELMSearch& search, uint8_t n) { SearchNotify(search, n); };
  // The timer stops first so that no delayed show is left over for a search that is gone. With
  // document_ empty, HasContent is false from here on.
  link_.removed = [this](TKELMSearch&) {
    show_timer_.stop();
    document_.reset();
    search_ = nullptr;
  };
  SetShowMargin(true);
  // The desktop's fixed-pitch family (fontconfig's "monospace"): a named
  // family such as Courier is not on every system.
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setStyleHint(QFont::TypeWriter);
  f.setPointSize(font().pointSize());
  setFont(f);
  show_timer_.setSingleShot(true);
  show_timer_.setInterval(kShowDelayMs);
  connect(&show_timer_, &QTimer::timeout, this, [this] { PostShow(); });
}

TKELMDocView::~TKELMDocView() {
  // Must be set before the search is let go: a cleared notification that arrives during the
  // teardown is then ignored by SearchNotify.
  destroying_ = true;
  SetSearch(nullptr);
  document_.reset();
}

void TKELMDocView::SetSearch(TKELMSearch* search) {
  if (search == search_) return;
  if (search_) search_->RemoveLink(&link_);
  search_ = search;
  if (search_) {
    search_->AddLink(&link_);
    // An active search is shown without the timer's delay; an inactive one is shown once its
    // notifications arrive.
    if (search_->Active()) PostShow();
  }
}

void TKELMDocView::PostShow() {
  // Stopping the timer keeps a pending delayed show from loading the same document a second time.
  // The index is read when the queued call runs, so a change made in between still counts.
  show_timer_.stop();
  QPointer<TKELMDocView> self(this);
  QMetaObject::invokeMethod(
      this, [self] {
        if (self) self->SetDocument(self->document_index_);
      },
      Qt::QueuedConnection);
}

void TKELMDocView::SearchNotify(TKELMSearch& search, uint8_t notification) {
  // A view fixed on a result row ignores all notifications, the cleared one included.
  if (document_index_ != -1) return;
  switch (notification) {
    case kNotifyCleared:
      if (destroying_) return;
      SetLineCount(0);
      document_.reset();
      failure_text_.clear();
      viewport()->update();
      break;
    case kNotifyNewResults:
    case kNotifyCurrentDocument:
      // Starting a running timer restarts it: notifications at 0, 100 and 200 ms give a single
      // show at 450 ms.
      if (search.engine().GetDocumentCount() > 0) show_timer_.start();
      break;
    default:
      break;
  }
}

void TKELMDocView::ApplyLanguage(int language) {
  switch (language) {
    case 2: charset_ = 129; break;
    case 3: case 4: charset_ = 136; break;
    case 5: charset_ = 128; break;
    case 6: charset_ = 178; break;
    case 0: case 1: charset_ = 1; break;
    // Returning here also skips SetCodePage, so character set and code page stay a matching pair.
    default: return;  // the previous document's stays
  }
  // Lines are decoded in the code page of the language (the character set
  // stands for it on this system).
  SetCodePage(EngineCodePage(language));
}

void TKELMDocView::SetDocument(int index) {
  // Stored before the early returns, so that a later show uses the new index even when this call
  // loads nothing.
  document_index_ = index;
  if (loading_ || !search_ || !search_->Active()) return;
  TKELMEngine& engine = search_->engine();
  if (engine.IsBusy()) {
    QPointer<TKELMDocView> self(this);
    engine.on_document_loaded = [self] {
      if (self) self->SetDocument(self->document_index_);
    };
    return;
  }
  if (OnDocumentLoading) OnDocumentLoading(*this, document_index_);
  // While this is set, a nested SetDocument only stores its index and HasContent is false, so no
  // line is read from a half-loaded document.
  loading_ = true;
  failure_text_.clear();
  std::shared_ptr<IKELMDocument> doc;
  try {
    doc = search_->GetDocument(document_index_);
    document_ = doc;
    if (doc) {
      ApplyLanguage(doc->GetLanguage());
      SetLineCount(doc->GetLineCount());
      SetCaret({0, 0});
      if (scroll_to_first_hit_) ScrollToShowLine(doc->NextHitLine(0) - 1);
    } else {
      SetLineCount(0);
    }
  } catch (const EKELMException& e) {
    if (e.Code() == kE_PENDING) {  // asked again when the load under way ends
      // The throw skips the reset further down; left set, loading_ would make later SetDocument
      // calls return early.
      loading_ = false;
      throw;
    }
    document_.reset();
    SetLineCount(0);
    // doc is null when GetDocument itself threw, and set when a later call on the document failed.
    failure_text_ = OnDescribeFailure ? OnDescribeFailure(e.what(), doc.get()) : FromEngineText(e.what());
  } catch (const std::exception& e) {
    // The view says why instead of showing an empty page; it is called from
    // timers and key handlers, where an exception has nowhere to go.
    document_.reset();
    SetLineCount(0);
    failure_text_ = OnDescribeFailure ? OnDescribeFailure(e.what(), doc.get()) : FromEngineText(e.what());
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
  // Covers a document that was found but then failed, when the words for the failure came out
  // empty.
  if (!document_ && failure_text_.isEmpty() && doc) failure_text_ = "This document cannot be shown.";
  margin_position_ = 0;
  Refresh(kRefreshAll);
  viewport()->update();
  if (OnDocumentShown) OnDocumentShown(*this);
}

void TKELMDocView::paintEvent(QPaintEvent* event) {
  TCustomDocView::paintEvent(event);
  if (failure_text_.isEmpty() || LineCount() > 0) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  painter.setFont(QApplication::font(this));  // the window's face, not the document's fixed one
  const QRect area = viewport()->rect().adjusted(12, 12, -12, -12);
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, failure_text_);
}

bool TKELMDocView::HasContent() const { return !loading_ && document_ && LineCount() > 0; }

void TKELMDocView::GetLineText(int line, bool raw, std::string& text) const {
  text.clear();
  if (!search_ || !search_->Active() || !HasContent()) return;
  try {
    text = document_->GetLine(line + 1);
  } catch (...) {
    text.clear();  // an unreadable line shows empty
  }
  const size_t nul = text.find('\0');
  // The text ends at the first NUL, and the markup is stripped only after that cut.
  if (nul != std::string::npos) text.resize(nul);
  if (!raw) text = StripLineMarkup(text);
}

std::vector<TDocAnnotation> TKELMDocView::GetLineAnnotations(int line) const {
  std::vector<TDocAnnotation> out;
  if (!HasContent()) return out;
  try {
    // position is carried from call to call to step through the line's annotations; -1 stands
    // before the first.
    int32_t position = -1;
    while (out.size() < kMaxLineAnnotations && document_->FindAnnotationOnLine(line + 1, position)) {
      const uint8_t* entry = document_->GetAnnotationIndexEntry(position);
      if (!entry) break;
      int32_t column = 0;
      // The column is a 32-bit value at byte offset 4 of the entry; memcpy reads it without
      // needing the pointer to be aligned.
      std::memcpy(&column, entry + 4, 4);
      out.push_back({column, position});
    }
  } catch (...) {
  }
  // Also reached after an exception, so the annotations collected up to then are still returned in
  // column order.
  std::sort(out.begin(), out.end(), [](const TDocAnnotation& a, const TDocAnnotation& b) { return a.column < b.column; });
  return out;
}

std::string TKELMDocView::GetAnnotationImage(int index) const {
  if (!document_) return std::string();
  try {
    return document_->GetAnnotationImage(index);
  } catch (...) {
    return std::string();
  }
}

std::string TKELMDocView::GetAnnotationText(int index) const {
  if (!document_) return std::string();
  try {
    return document_->GetAnnotationText(index);
  } catch (...) {
    return std::string();
  }
}

void TKELMDocView::GoToNextHit(bool skip_visible) {
  if (!HasContent()) return;
  int a = document_->NextHitLine(TopLine() + 1) - 1;
  if (skip_visible) {
    for (int n = 0; n < kMaxSkips && a != 0 && a > 0 && LineVisible(a); ++n) a = document_->NextHitLine(a + 1) - 1;
    if (a <= 0) return;
  }
  ScrollToLine(a);
}

void TKELMDocView::GoToPreviousHit(bool skip_visible) {
  if (!HasContent()) return;
  int a = document_->PreviousHitLine(TopLine() + 1) - 1;
  if (skip_visible) {
    for (int n = 0; n < kMaxSkips && a != 0 && a > 0 && LineVisible(a); ++n) a = document_->PreviousHitLine(a + 1) - 1;
    if (a < 0) return;
  }
  ScrollToLine(a);
}

bool TKELMDocView::CanGoToHit(int direction) const {
  if (!HasContent()) return false;
  if (direction == 0) return document_->PreviousHitLine(TopLine() + 1) > 0;
  if (direction == 1) return document_->NextHitLine(TopLine() + VisibleLines() + 1) > 0;
  return false;
}

}  // namespace kelm
