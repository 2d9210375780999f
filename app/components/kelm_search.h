// TKELMSearch: the non-visual search of one index. It holds the query, the
// search type and the options, owns one engine wrapper, runs the search when
// made active, keeps the current document, sorts on request and tells its
// listeners (notify links) what changed: 0 new results, 1 cleared, 2 current
// document changed, 3 re-sorted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/components/kelm_engine.h"

namespace kelm {

class IKELMDocument;
class TKELMSearch;

enum class TKELMSearchType { stCommand, stPlainEnglish, stGoogle };
enum class TKELMSearchSortOrder {
  sortDefault, sortNumHits, sortDocSize, sortFilePath, sortFileType, sortFilename, sortDateTime,
  sortRelevance, sortDocDate, sortBytes, sortDateIndexed, sortTitle, sortTotalHits
};
enum class TKELMSearchSortDirection { dirAscending, dirDescending };
enum class TKELMSearchConflation { cfPlurals, cfNarrow, cfBroad };
// Find flags by value: synonym rings 1, automatic conflation 2, WordNet 8.
enum TKELMSearchFlag : uint8_t { sfSynonymn = 1, sfConflate = 2, sfThesaurus = 8 };
using TKELMSearchFlags = uint8_t;

constexpr uint8_t kNotifyNewResults = 0;
constexpr uint8_t kNotifyCleared = 1;
constexpr uint8_t kNotifyCurrentDocument = 2;
constexpr uint8_t kNotifyResorted = 3;

// The captions of the search types, in TKELMSearchType order.
const char* SearchTypeCaption(TKELMSearchType type);

struct TKELMSearchNotifyLink {
  std::function<void(TKELMSearch& search, uint8_t notification)> handler;
  const void* owner = nullptr;
  // The search is going: its listeners forget it.
  std::function<void(TKELMSearch& search)> removed;
};

class TKELMSearchSort {
 public:
  explicit TKELMSearchSort(TKELMSearch* owner) : owner_(owner) {}
  TKELMSearchSortOrder SortOrder() const { return order_; }
  TKELMSearchSortDirection Direction() const { return direction_; }
  void SetSortOrder(TKELMSearchSortOrder order);
  void SetDirection(TKELMSearchSortDirection direction);
  // The order's engine code (1..13), negated for descending.
  int32_t GetSortCode() const;
  // Copies another setting's order and direction (no re-sort).
  void Assign(const TKELMSearchSort& other);

 private:
  void Changed();
  TKELMSearch* owner_;
  TKELMSearchSortOrder order_ = TKELMSearchSortOrder::sortRelevance;
  TKELMSearchSortDirection direction_ = TKELMSearchSortDirection::dirAscending;  // code 8
};

class TKELMSearch {
 public:
  TKELMSearch();
  ~TKELMSearch();
  TKELMSearch(const TKELMSearch&) = delete;
  TKELMSearch& operator=(const TKELMSearch&) = delete;

  bool Active() const { return active_; }
  void SetActive(bool value);
  const std::string& QueryText() const { return query_; }
  void SetQueryText(const std::string& text);
  const std::string& Index() const { return index_; }
  void SetIndex(const std::string& folder);
  TKELMSearchType SearchType() const { return type_; }
  void SetSearchType(TKELMSearchType type);
  int32_t MaxRows() const { return max_rows_; }
  void SetMaxRows(int32_t rows);  // limits nothing
  const std::string& KELMPath() const { return kelm_path_; }
  void SetKELMPath(const std::string& folder);
  TKELMSearchSort& Sort() { return sort_; }
  void SetSort(const TKELMSearchSort& sort) { sort_.Assign(sort); }
  TKELMSearchConflation conflation = TKELMSearchConflation::cfBroad;
  TKELMSearchFlags options = 0;

  std::function<void()> on_activate;
  std::function<void()> on_deactivate;
  std::function<void(int32_t row)> on_selection_change;  // 1-based
  // The result lists ask these for a column type's caption (UTF-8) and
  // whether they offer the column at all.
  std::function<void(TKELMSearch& search, int column_type, std::string& caption)> on_get_column_name;
  std::function<void(TKELMSearch& search, int column_type, const std::string& caption, bool& enabled)>
      on_enable_column;

  // -1: the current document (may be none).
  std::shared_ptr<IKELMDocument> GetDocument(int32_t row);
  void SetCurrentDocument(int32_t row);
  int32_t current_row() const { return row_; }
  void AddLink(TKELMSearchNotifyLink* link);
  void RemoveLink(TKELMSearchNotifyLink* link);
  void Notify(uint8_t notification);
  void BeginUpdate() { ++updates_; }
  void EndUpdate();
  void SortByCode(int32_t code);
  // Narrows the current results: type 0 command, 1 natural language, 2 web style.
  void SearchWithinResults(const std::string& query, int type);
  uint8_t GetFindFlags() const { return options & (sfSynonymn | sfConflate | sfThesaurus); }

  TKELMEngine& engine() { return *engine_; }

 private:
  void Deactivate();
  void EngineResult();
  void ForgetCurrentDocument();

  std::unique_ptr<TKELMEngine> engine_;
  std::vector<TKELMSearchNotifyLink*> links_;
  TKELMSearchSort sort_;
  bool active_ = false;
  std::string query_, index_, kelm_path_;
  TKELMSearchType type_ = TKELMSearchType::stCommand;
  int32_t max_rows_ = 0;
  int32_t row_ = 0;
  bool activating_ = false;  // a find of SetActive runs
  std::shared_ptr<IKELMDocument> document_;
  int updates_ = 0;
  uint8_t deferred_ = 0;  // bit n: notification n waits for EndUpdate
  bool sorting_ = false;
};

// Empties the clipboard when it holds data this program put there, so that
// data objects holding engine clones go before the engine does.
void ReleaseOwnClipboard();

}  // namespace kelm
