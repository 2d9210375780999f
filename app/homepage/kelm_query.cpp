/*
 * Keeps one search as a fixed block of bytes and the recent searches as a list of five places. The
 * accessors read and write the block at fixed offsets, so saving is a plain write of the block.
 * The filter is a second, lazily built view of part of it: GetFilter fills it from the block, and
 * SaveToRegistry puts its dates back before writing. TRecentQueries owns its queries and relies on
 * Equals to keep duplicates out.
 */
#include "app/homepage/kelm_query.h"

#include <QUuid>
#include <cstring>

#include "app/program/program_settings.h"

namespace kelm {
namespace {

// Compared as QString so that letters beyond ASCII also match without regard to case.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

// The longest prefix of at most max bytes that does not end inside a UTF-8
// sequence.
size_t Utf8Cut(const std::string& s, size_t max) {
  if (s.size() <= max) return s.size();
  // s[n] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so n steps back to the lead byte, which is left out as well. With 1,023 letters and
  // a two-byte character, n goes from 1,024 to 1,023.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

// A zeroed block means empty texts, search type 0 and a range of 0 to 0. The id is new for each
// object and is not part of the block, so a query gets another id whenever it is loaded into a new
// object.
TKELMemailQuery::TKELMemailQuery()
    : block_(kQueryBlockSize, '\0'), id_(QUuid::createUuid().toString(QUuid::WithBraces).toStdString()) {}

std::string TKELMemailQuery::GetSlot(int i) const {
  if (i < 0 || i >= kQuerySlots) return {};
  const char* p = block_.data() + kQuerySlotSize * i;
  // The length is bounded, so a loaded slot without a NUL cannot run on into the next one.
  return std::string(p, strnlen(p, kQuerySlotSize - 1));
}

void TKELMemailQuery::SetSlot(int i, const std::string& text) {
  if (i < 0 || i >= kQuerySlots) return;
  char* p = block_.data() + kQuerySlotSize * i;
  // Clearing the whole slot removes the tail of a longer earlier text and guarantees the closing
  // NUL, as at most 1,024 of the 1,025 bytes are then filled.
  std::memset(p, 0, kQuerySlotSize);
  const size_t n = Utf8Cut(text.substr(0, text.find('\0')), kQuerySlotSize - 1);
  std::memcpy(p, text.data(), n);
}

int32_t TKELMemailQuery::IndexPosition() const {
  int32_t v;
  std::memcpy(&v, block_.data() + kQueryIndexPosition, 4);
  return v;
}
void TKELMemailQuery::SetIndexPosition(int32_t v) { std::memcpy(block_.data() + kQueryIndexPosition, &v, 4); }
int32_t TKELMemailQuery::DocumentCount() const {
  int32_t v;
  std::memcpy(&v, block_.data() + kQueryDocumentCount, 4);
  return v;
}
void TKELMemailQuery::SetDocumentCount(int32_t v) { std::memcpy(block_.data() + kQueryDocumentCount, &v, 4); }
TKELMSearchType TKELMemailQuery::SearchType() const {
  // Read as unsigned so that a byte above 127 is not negative and cannot pass the test; a stored
  // 200 gives stCommand.
  const auto t = static_cast<uint8_t>(block_[kQuerySearchType]);
  return t <= 2 ? static_cast<TKELMSearchType>(t) : TKELMSearchType::stCommand;
}
void TKELMemailQuery::SetSearchType(TKELMSearchType t) { block_[kQuerySearchType] = static_cast<char>(t); }
bool TKELMemailQuery::Advanced() const { return block_[kQueryAdvanced] != 0; }
void TKELMemailQuery::SetAdvanced(bool v) { block_[kQueryAdvanced] = v ? 1 : 0; }
bool TKELMemailQuery::Dated() const { return block_[kQueryDated] != 0; }
void TKELMemailQuery::SetDated(bool v) { block_[kQueryDated] = v ? 1 : 0; }

double TKELMemailQuery::GetDouble(size_t at) const {
  double v;
  std::memcpy(&v, block_.data() + at, 8);
  return v;
}
void TKELMemailQuery::PutDouble(size_t at, double v) { std::memcpy(block_.data() + at, &v, 8); }

TKELMFilter& TKELMemailQuery::GetFilter() {
  // Built once from the block and then kept. Slots written after this point do not change an
  // existing filter, so set them first.
  if (!filter_) {
    filter_ = std::make_unique<TKELMFilter>();
    filter_->start_date = GetDouble(kQueryRangeStart);
    filter_->end_date = GetDouble(kQueryRangeEnd);
    for (int n = 1; n <= 4; ++n) filter_->SetCriterion(n, GetSlot(qsFilter1 + n - 1));
  }
  return *filter_;
}

std::unique_ptr<TKELMemailQuery> TKELMemailQuery::Copy() {
  auto copy = std::make_unique<TKELMemailQuery>();
  for (int i = 0; i < kQuerySlots; ++i) copy->SetSlot(i, GetSlot(i));
  copy->SetIndexPosition(IndexPosition());
  copy->SetSearchType(SearchType());
  copy->SetAdvanced(Advanced());
  copy->SetDated(Dated());
  // The slots are already copied here, because the copy's first GetFilter call reads its criteria
  // from them. The dates come from the source's filter, which may hold a range not yet saved to
  // its block.
  copy->GetFilter().start_date = GetFilter().start_date;
  copy->GetFilter().end_date = GetFilter().end_date;
  copy->IndexCaption = IndexCaption;
  return copy;
}

bool TKELMemailQuery::LoadFromRegistry(int n) {
  SettingsBatch batch;
  if (!batch.ok()) return false;
  // Only a block of exactly the stored size is taken.
  std::string bytes(kQueryBlockSize, '\0');
  // Read into a local string, so a failed read leaves the present block and filter as they were.
  if (!ReadSettingBinary("FullQuery" + std::to_string(n), bytes.data(), bytes.size())) return false;
  block_ = std::move(bytes);
  // The old filter belongs to the old block; dropping it makes the next GetFilter read the new
  // one.
  filter_.reset();
  return true;
}

bool TKELMemailQuery::SaveToRegistry(int n) {
  SettingsBatch batch;
  if (!batch.ok()) return false;
  TKELMFilter& f = GetFilter();
  PutDouble(kQueryRangeStart, f.start_date);
  PutDouble(kQueryRangeEnd, f.end_date);
  return WriteSettingBinary("FullQuery" + std::to_string(n), block_.data(), block_.size());
}

bool TKELMemailQuery::Equals(TKELMemailQuery& other) {
  // The command slot, index position, document count and flags do not count towards equality.
  for (int s : {qsQuery, qsFolder, qsTo, qsFrom, qsSubject, qsFilter1, qsFilter2, qsFilter3, qsFilter4})
    if (!EqualNoCase(GetSlot(s), other.GetSlot(s))) return false;
  return GetFilter().start_date == other.GetFilter().start_date &&
         GetFilter().end_date == other.GetFilter().end_date && SearchType() == other.SearchType();
}

void TRecentQueries::AddToRecent(std::unique_ptr<TKELMemailQuery> query) {
  for (int i = 0; i < kPlaces;) {
    if (places_[i] && places_[i]->Equals(*query)) {
      // The rest close up over the equal one, and i stays put because another query now stands at
      // this place.
      for (int j = i; j + 1 < kPlaces; ++j) places_[j] = std::move(places_[j + 1]);
      places_[kPlaces - 1].reset();
    } else {
      ++i;
    }
  }
  // Moves from the back so that nothing is overwritten before it has moved; the fifth query is
  // destroyed here.
  for (int j = kPlaces - 1; j > 0; --j) places_[j] = std::move(places_[j - 1]);
  places_[0] = std::move(query);
}

void TRecentQueries::LoadRecentQueries() {
  // Counts down because each query is put first: number 1 is added last and ends in front. Of
  // stored duplicates the lowest number stays.
  for (int n = kPlaces; n >= 1; --n) {
    auto q = std::make_unique<TKELMemailQuery>();
    if (q->LoadFromRegistry(n)) AddToRecent(std::move(q));
  }
}

void TRecentQueries::SaveRecentQueries() {
  int k = 1;
  for (int i = 1; i <= kPlaces; ++i) {
    {
      SettingsBatch batch;
      // k never exceeds i, so this deletes only values not yet rewritten. With places 1 and 3
      // filled, they are stored as 1 and 2, and 3 is deleted.
      if (batch.ok()) DeleteSetting("FullQuery" + std::to_string(i));
    }
    if (places_[i - 1] && places_[i - 1]->SaveToRegistry(k)) ++k;
  }
}

void TRecentQueries::ClearRecentQueries() {
  for (auto& p : places_) p.reset();
}

TKELMemailQuery* TRecentQueries::FindRecentQuery(const std::string& id) {
  for (auto& p : places_)
    if (p && EqualNoCase(p->Id(), id)) return p.get();
  return nullptr;
}

}  // namespace kelm
