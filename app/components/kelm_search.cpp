/*
 * Runs a search over one engine index and tells listeners how it goes. Activation opens the index,
 * sets the conflation, finds by the search type, sorts and then makes the first row current. A
 * changed query, index, type, row limit or path deactivates the search first, so the new value
 * waits for the next activation. Results the engine reports by itself arrive through on_result,
 * which drops the current document and chooses again. The sort setting and the search call each
 * other, with sorting_ breaking the circle, and notifications pass through Notify, which holds
 * them back during an update.
 */
#include "app/components/kelm_search.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "app/components/kelm_document.h"
#include "app/components/mail_field_query.h"
#include "app/components/query_translator.h"

namespace kelm {

const char* SearchTypeCaption(TKELMSearchType type) {
  switch (type) {
    case TKELMSearchType::stCommand: return "KELM Style";
    case TKELMSearchType::stPlainEnglish: return "Natural Language";
    case TKELMSearchType::stGoogle: return "Web Style";
  }
  return "";
}

void ReleaseOwnClipboard() {
  // The clipboard needs a GUI application, so a console program, or one without an application
  // object, leaves here.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard && clipboard->ownsClipboard()) clipboard->clear();
}

// ---- Sort setting ------------------------------------------------------------

void TKELMSearchSort::SetSortOrder(TKELMSearchSortOrder order) {
  if (order == order_) return;
  order_ = order;
  Changed();
}

void TKELMSearchSort::SetDirection(TKELMSearchSortDirection direction) {
  if (direction == direction_) return;
  direction_ = direction;
  Changed();
}

int32_t TKELMSearchSort::GetSortCode() const {
  // The enum counts from 0 and the engine codes from 1: sortRelevance is 7, which gives 8, or -8
  // when descending.
  const int32_t code = static_cast<int32_t>(order_) + 1;
  return direction_ == TKELMSearchSortDirection::dirDescending ? -code : code;
}

// Bypasses Changed, so results already shown keep their order; activation reads the copied
// setting. owner_ is left alone because it ties the setting to its own search.
void TKELMSearchSort::Assign(const TKELMSearchSort& other) {
  order_ = other.order_;
  direction_ = other.direction_;
}

void TKELMSearchSort::Changed() {
  if (owner_) owner_->SortByCode(GetSortCode());
}

// ---- Search ---------------------------------------------------------------

TKELMSearch::TKELMSearch() : engine_(std::make_unique<TKELMEngine>()), sort_(this) {
  engine_->on_result = [this] { EngineResult(); };
}

TKELMSearch::~TKELMSearch() {
  try {
    SetActive(false);
  } catch (...) {
    // Closing the database failed: the instance goes anyway.
  }
  document_.reset();
  ReleaseOwnClipboard();
  Notify(kNotifyCleared);
  // A removed callback may call RemoveLink, which changes links_, so the loop walks a copy.
  const std::vector<TKELMSearchNotifyLink*> links = links_;
  for (TKELMSearchNotifyLink* link : links)
    if (link->removed) link->removed(*this);
  // The engine then ends its own instance (it switches to it first).
  engine_->set_handle(-1);
  links_.clear();
  engine_.reset();
}

void TKELMSearch::SetQueryText(const std::string& text) {
  if (text == query_) return;
  SetActive(false);
  query_ = text;
}

void TKELMSearch::SetIndex(const std::string& folder) {
  if (folder == index_) return;
  SetActive(false);
  index_ = folder;
}

void TKELMSearch::SetSearchType(TKELMSearchType type) {
  if (type == type_) return;
  SetActive(false);
  type_ = type;
}

void TKELMSearch::SetMaxRows(int32_t rows) {
  if (rows == max_rows_) return;
  SetActive(false);
  max_rows_ = rows;
}

void TKELMSearch::SetKELMPath(const std::string& folder) {
  if (folder == kelm_path_) return;
  SetActive(false);
  kelm_path_ = folder;
}

void TKELMSearch::SetActive(bool value) {
  if (value == active_) return;
  // Set before the work starts, so a handler that asks for the same state returns at once, and a
  // Close that throws still leaves the search inactive.
  active_ = value;
  if (!value) {
    Deactivate();
    return;
  }
  try {
    // Deactivate leaves row_ at 0, and SetCurrentDocument(0) would then return early as if nothing
    // had changed; -1 prevents that.
    row_ = -1;
    activating_ = true;
    engine_->Open(kelm_path_, index_);
    switch (conflation) {
      case TKELMSearchConflation::cfPlurals: engine_->SetConflation(2); break;
      case TKELMSearchConflation::cfNarrow: engine_->SetConflation(1); break;
      case TKELMSearchConflation::cfBroad: engine_->SetConflation(0); break;
    }
    switch (type_) {
      case TKELMSearchType::stCommand: engine_->Find(MailFieldQuery(query_), GetFindFlags()); break;
      case TKELMSearchType::stPlainEnglish: engine_->EnglishFind(query_); break;
      case TKELMSearchType::stGoogle:
        // Translation comes first because the field rewrite works on the engine's query language,
        // not on web style.
        engine_->Find(MailFieldQuery(TGoogleTranslator::Translate(query_)), GetFindFlags());
        break;
    }
    engine_->Sort(sort_.GetSortCode());
    ForgetCurrentDocument();  // a handler may have taken a row of the unsorted result
    activating_ = false;
    Notify(kNotifyNewResults);
    // Does nothing when a handler of the notification above already took row 0, or when nothing
    // was found.
    SetCurrentDocument(0);
  } catch (...) {
    activating_ = false;
    active_ = false;
    throw;
  }
}

void TKELMSearch::Deactivate() {
  row_ = 0;
  document_.reset();
  Notify(kNotifyCleared);
  engine_->Close();
}

std::shared_ptr<IKELMDocument> TKELMSearch::GetDocument(int32_t row) {
  if (row == -1) return document_;
  return engine_->GetDocument(row);
}

void TKELMSearch::SetCurrentDocument(int32_t row) {
  if (row == row_ || row < 0 || row >= engine_->GetDocumentCount()) return;
  document_.reset();
  document_ = engine_->GetDocument(row);
  row_ = row;
  Notify(kNotifyCurrentDocument);
}

void TKELMSearch::EngineResult() {
  // A new result (a narrowing, a filter) has other rows: the current
  // document is chosen afresh.
  ForgetCurrentDocument();
  Notify(kNotifyNewResults);
  // A row that a handler chose during Notify is kept, as row_ is then no longer negative.
  if (row_ < 0 && !activating_) SetCurrentDocument(0);  // activation chooses after its sort
}

void TKELMSearch::ForgetCurrentDocument() {
  row_ = -1;
  document_.reset();
}

void TKELMSearch::AddLink(TKELMSearchNotifyLink* link) { links_.push_back(link); }

void TKELMSearch::RemoveLink(TKELMSearchNotifyLink* link) {
  // Takes out every entry of this pointer, should it have been added twice.
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TKELMSearch::Notify(uint8_t notification) {
  if (updates_ > 0) {
    // One bit per number merges repeats: 2, 0, 2 sets bits 2 and 0, which is 5. Numbers above 7
    // have no bit and are dropped during an update.
    if (notification <= 7) deferred_ |= static_cast<uint8_t>(1u << notification);
    return;
  }
  // A handler may remove its link: walk a copy.
  const std::vector<TKELMSearchNotifyLink*> links = links_;
  for (TKELMSearchNotifyLink* link : links)
    if (link->handler) link->handler(*this, notification);
  switch (notification) {
    case kNotifyNewResults: if (on_activate) on_activate(); break;
    case kNotifyCleared: if (on_deactivate) on_deactivate(); break;
    case kNotifyCurrentDocument: if (on_selection_change) on_selection_change(row_ + 1); break;
    default: break;
  }
}

void TKELMSearch::EndUpdate() {
  // Without a matching BeginUpdate the call does nothing; with nested updates the outermost end
  // releases the notifications.
  if (updates_ == 0 || --updates_ > 0) return;
  const uint8_t deferred = deferred_;
  // Cleared before sending, so that what a handler defers in an update of its own is kept apart
  // from this batch.
  deferred_ = 0;
  // Sends by number, not by arrival: a mask of 5 gives 0 and then 2.
  for (uint8_t n = 0; n <= 3; ++n)
    if (deferred & (1u << n)) Notify(n);
}

void TKELMSearch::SortByCode(int32_t code) {
  // The setters below come back here through Changed, and the flag stops them, so one call makes
  // one engine sort. A sort requested by a handler of kNotifyResorted is ignored for the same
  // reason.
  if (sorting_) return;
  sorting_ = true;
  try {
    const int32_t magnitude = std::abs(code);
    // -8 becomes order 7, sortRelevance, descending. A code outside 1 to 13 leaves the setting as
    // it is but still goes to the engine.
    if (magnitude >= 1 && magnitude <= 13) {
      sort_.SetSortOrder(static_cast<TKELMSearchSortOrder>(magnitude - 1));
      sort_.SetDirection(code < 0 ? TKELMSearchSortDirection::dirDescending : TKELMSearchSortDirection::dirAscending);
    }
    engine_->Sort(code);
    // The current document stays current at its new row.
    if (document_) {
      // Found by document number, since the old row may hold another document after the sort.
      row_ = engine_->PositionOfDocument(document_->GetDocumentNumber());
      if (row_ < 0) ForgetCurrentDocument();
    }
    Notify(kNotifyResorted);
  } catch (...) {
    sorting_ = false;
    throw;
  }
  sorting_ = false;
}

// The stored query text stays as it was; the new current row is chosen when the engine reports its
// result. A type other than 0, 1 or 2 does nothing.
void TKELMSearch::SearchWithinResults(const std::string& query, int type) {
  if (!active_) throw std::runtime_error("There is no search current active");
  switch (type) {
    case 0: engine_->SubFind(MailFieldQuery(query), 0); break;
    case 1: engine_->SubEnglishFind(query); break;
    case 2: engine_->SubFind(MailFieldQuery(TGoogleTranslator::Translate(query)), 0); break;
    default: break;
  }
}

}  // namespace kelm
