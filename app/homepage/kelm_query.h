// One search as the program remembers it, and the five most recent searches,
// kept in the settings store as REG_BINARY values "FullQuery1".."FullQuery5".
//
// Stored block (10,280 bytes, little-endian; texts NUL-terminated in slots):
//   1,025 * i  slot i (0..9): index folder, query text, To, From, Subject,
//              command query, filter texts 1..4 (at most 1,024 bytes each)
//   10,250  2  reserved, zero
//   10,252  4  position of the index in the program's list (int32)
//   10,256  4  documents found (int32)
//   10,260  1  search type (0 command, 1 plain English, 2 web style)
//   10,261  1  advanced (To, From or Subject filled in)
//   10,262  1  dated
//   10,263  1  reserved, zero
//   10,264  8  range start (double, days since 1899-12-30)
//   10,272  8  range end
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/components/kelm_engine.h"
#include "app/components/kelm_search.h"

namespace kelm {

constexpr size_t kQuerySlotSize = 1025;
constexpr int kQuerySlots = 10;
constexpr size_t kQueryIndexPosition = 10252;
constexpr size_t kQueryDocumentCount = 10256;
constexpr size_t kQuerySearchType = 10260;
constexpr size_t kQueryAdvanced = 10261;
constexpr size_t kQueryDated = 10262;
constexpr size_t kQueryRangeStart = 10264;
constexpr size_t kQueryRangeEnd = 10272;
constexpr size_t kQueryBlockSize = 10280;
static_assert(kQueryRangeEnd + 8 == kQueryBlockSize);

enum TQuerySlot { qsFolder, qsQuery, qsTo, qsFrom, qsSubject, qsCommand, qsFilter1, qsFilter2, qsFilter3, qsFilter4 };

class TKELMemailQuery {
 public:
  TKELMemailQuery();
  std::string GetSlot(int i) const;
  // Cut at 1,024 bytes, never inside a UTF-8 sequence.
  void SetSlot(int i, const std::string& text);
  int32_t IndexPosition() const;
  void SetIndexPosition(int32_t v);
  int32_t DocumentCount() const;
  void SetDocumentCount(int32_t v);
  TKELMSearchType SearchType() const;
  void SetSearchType(TKELMSearchType t);
  bool Advanced() const;
  void SetAdvanced(bool v);
  bool Dated() const;
  void SetDated(bool v);
  TKELMFilter& GetFilter();

  // A copy of the query as a search runs it (slots, index, type, flags, dates, caption).
  std::unique_ptr<TKELMemailQuery> Copy();

  bool LoadFromRegistry(int n);
  bool SaveToRegistry(int n);
  bool Equals(TKELMemailQuery& other);

  const std::string& Id() const { return id_; }
  std::string IndexCaption;
  const std::string& Block() const { return block_; }

 private:
  double GetDouble(size_t at) const;
  void PutDouble(size_t at, double v);
  std::string block_;
  std::unique_ptr<TKELMFilter> filter_;
  std::string id_;
};

// The recent list: five places, most recent first.
class TRecentQueries {
 public:
  static constexpr int kPlaces = 5;
  // Puts query first; an equal one leaves its place, the fifth falls out.
  void AddToRecent(std::unique_ptr<TKELMemailQuery> query);
  void LoadRecentQueries();
  void SaveRecentQueries();
  void ClearRecentQueries();
  TKELMemailQuery* FindRecentQuery(const std::string& id);
  TKELMemailQuery* operator[](int i) { return places_[i].get(); }

 private:
  std::array<std::unique_ptr<TKELMemailQuery>, kPlaces> places_;
};

}  // namespace kelm
