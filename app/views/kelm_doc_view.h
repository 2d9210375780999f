// TKELMDocView: the document view bound to a search. It shows the search's
// current document (or a fixed result row), follows the search's
// notifications after a 250 ms pause so that quick row changes load only the
// last document, waits for a document load that runs elsewhere, decodes the
// lines in the code page of the document's language, scrolls to the first
// hit and steps between hits.
#pragma once

#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/components/kelm_search.h"
#include "app/views/doc_view.h"

namespace kelm {

class IKELMDocument;

class TKELMDocView : public TCustomDocView {
  Q_OBJECT
 public:
  explicit TKELMDocView(QWidget* parent = nullptr);
  ~TKELMDocView() override;

  TKELMSearch* Search() const { return search_; }
  void SetSearch(TKELMSearch* search);
  bool ScrollToFirstHit() const { return scroll_to_first_hit_; }
  void SetScrollToFirstHit(bool on) { scroll_to_first_hit_ = on; }
  // -1 follows the search's current document.
  int Document() const { return document_index_; }
  void SetDocument(int index);
  const std::shared_ptr<IKELMDocument>& CurrentDocument() const { return document_; }
  // The font character set the document's language gives (1 default).
  int Charset() const { return charset_; }

  std::function<void(TKELMDocView& sender, int index)> OnDocumentLoading;
  // After a document (or the reason it cannot be shown) is in the view.
  std::function<void(TKELMDocView& sender)> OnDocumentShown;
  // Words for a document the engine could not give (its text, and the
  // document when the result row gave one); without it the engine's text.
  std::function<QString(const std::string& failure, IKELMDocument* document)> OnDescribeFailure;
  // Why the last document is not shown; empty when it is (or none was asked).
  const QString& FailureText() const { return failure_text_; }

  void GoToNextHit(bool skip_visible);
  void GoToPreviousHit(bool skip_visible);
  bool CanGoToHit(int direction) const;

  void GetLineText(int line, bool raw, std::string& text) const override;
  std::vector<TDocAnnotation> GetLineAnnotations(int line) const override;
  std::string GetAnnotationImage(int index) const override;
  std::string GetAnnotationText(int index) const override;
  bool HasContent() const override;

  void SearchNotify(TKELMSearch& search, uint8_t notification);
  QTimer& ShowTimer() { return show_timer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PostShow();
  void ApplyLanguage(int language);

  TKELMSearch* search_ = nullptr;
  TKELMSearchNotifyLink link_;
  bool scroll_to_first_hit_ = true;
  QTimer show_timer_;
  bool loading_ = false;
  bool destroying_ = false;
  std::shared_ptr<IKELMDocument> document_;
  int document_index_ = -1;
  int charset_ = 1;
  QString failure_text_;
};

}  // namespace kelm
