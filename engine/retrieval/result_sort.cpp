#include "engine/retrieval/result_sort.h"

#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/paths.h"
#include "engine/index/database.h"
#include "engine/retrieval/current_list.h"
#include "engine/retrieval/result_records.h"
#include "engine/retrieval/result_records_store.h"

namespace kelm {

namespace {

// Text keys: a-z fold to A-Z, every other byte compares by its code, and a
// prefix comes first.
int Compare_Text(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<uint8_t>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<uint8_t>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int Compare_Num(int64_t a, int64_t b) { return a == b ? 0 : (a < b ? -1 : 1); }

// A record with what the comparison needs, so that text keys are derived once.
struct SortItem {
  TResultRecord record;
  ShortString text;  // the text key, when the key is one
  int16_t link = 0;  // chain link of the document, when grouping
};

class Order {
 public:
  Order(int key, bool reverse, bool group) : key_(key), reverse_(reverse), group_(group) {}

  // True when a sorts before b.
  bool Before(const SortItem& a, const SortItem& b) const {
    return reverse_ ? Forward(b, a) : Forward(a, b);
  }

 private:
  // The order of a positive code: number keys high first, text keys A to Z,
  // then the higher document first; the higher link first when grouping.
  bool Forward(const SortItem& a, const SortItem& b) const {
    if (group_ && a.link != b.link) return a.link > b.link;
    int c = 0;
    const TResultRecord& x = a.record;
    const TResultRecord& y = b.record;
    switch (key_) {
      case kSortDocument: c = 0; break;
      case kSortHits: c = -Compare_Num(x.hits, y.hits); break;
      case kSortWords: c = -Compare_Num(x.words, y.words); break;
      case kSortPath:
      case kSortExtension:
      case kSortName:
      case kSortTitle: c = Compare_Text(a.text.view(), b.text.view()); break;
      case kSortTimeStamp: c = -Compare_Num(x.time_stamp, y.time_stamp); break;
      case kSortRelevance: c = -Compare_Num(x.relevance, y.relevance); break;
      case kSortFirstDate: c = -Compare_Num(x.first_date, y.first_date); break;
      case kSortBytes: c = -Compare_Num(x.bytes, y.bytes); break;
      case kSortDateIndexed: c = -Compare_Num(x.date_indexed, y.date_indexed); break;
      case kSortReferences: c = -Compare_Num(x.references, y.references); break;
      case kSortFormat: c = -Compare_Num(x.format, y.format); break;
      default: break;
    }
    if (c != 0) return c < 0;
    return x.document > y.document;
  }

  int key_;
  bool reverse_;
  bool group_;
};

ShortString Text_Key(int key, const TResultRecord& r) {
  switch (key) {
    case kSortPath: return r.path;
    case kSortExtension: return Path_Ext_Name_Key(r.path.view());
    case kSortName: return Path_File_Name(r.path.view());
    case kSortTitle: return r.title;
    default: return {};
  }
}

// Iterative quicksort with a random pivot, the smaller part first so the
// stack stays about log2 of the count deep. Returns false when interrupted.
bool Quicksort(std::vector<SortItem>& items, const Order& order) {
  if (items.size() < 2) return true;
  std::minstd_rand rng(static_cast<uint32_t>(items.size()) * 2654435761u + 1u);
  std::vector<std::pair<int64_t, int64_t>> stack;
  int64_t lo = 0, hi = static_cast<int64_t>(items.size()) - 1;
  for (;;) {
    while (lo < hi) {
      // Uniform among lo..hi-1.
      const int64_t p = lo + static_cast<int64_t>(rng() % static_cast<uint64_t>(hi - lo));
      const SortItem pivot = items[static_cast<size_t>(p)];
      Msg_Send_Busy();
      int64_t i = lo, j = hi;
      do {
        while (order.Before(items[static_cast<size_t>(i)], pivot)) ++i;
        while (order.Before(pivot, items[static_cast<size_t>(j)])) --j;
        if (i <= j) {
          if (i != j) std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
          ++i;
          --j;
        }
      } while (i <= j);
      if (Err_Flag()) return false;
      // Push the larger part, go on with the smaller.
      if (j - lo < hi - i) {
        if (hi - i >= 1) stack.emplace_back(i, hi);
        hi = j;
      } else {
        if (j - lo >= 1) stack.emplace_back(lo, j);
        lo = i;
      }
    }
    if (stack.empty()) return true;
    lo = stack.back().first;
    hi = stack.back().second;
    stack.pop_back();
  }
}

}  // namespace

bool Res_Sort_Key_Needs_Details(int key) {
  return !(key == kSortDocument || key == kSortHits || key == kSortRelevance || key == kSortReferences);
}

void Res_Sort_By_Code(int16_t code) {
  TRlist& list = CurrentRlist();
  if (Rlist_Is_Freed(list) || list.documents <= 0) return;
  if (code == list.sort_code) return;
  list.sort_code = code;
  const bool reverse = code < 0;
  const int magnitude = std::abs(static_cast<int>(code));
  const bool group = magnitude > 32 && Db_Link_Count() > 0;
  const int key = magnitude & 31;
  if (key < 1 || key > 14) return;

  const int32_t count = Res_Document_Count();
  const bool details = Res_Sort_Key_Needs_Details(key);
  Res_Get_Record(count, details);
  if (Err_Flag()) return;
  ResultStoreState& s = Res_State();
  if (static_cast<int32_t>(s.records.size()) != count) return;

  std::vector<SortItem> items(s.records.size());
  for (size_t i = 0; i < items.size(); ++i) {
    TResultRecord& r = s.records[i];
    if (details && !r.details_loaded) {
      r = Res_Get_Record(static_cast<int32_t>(i + 1), true);
      if (Err_Flag()) return;
    }
    items[i].record = r;
    items[i].text = Text_Key(key, r);
    if (group) items[i].link = Db_Link_Of_Doc(r.document);
  }
  if (!Quicksort(items, Order(key, reverse, group))) {
    // An interrupt is not an error: records are rebuilt in list order, and
    // the list counts as unsorted so the same sort asked again runs.
    Err_Set_Flag(false);
    Err_Clear_Text();
    Res_Free_Records();
    list.sort_code = 0;
    return;
  }
  for (size_t i = 0; i < items.size(); ++i) s.records[i] = items[i].record;
}

}  // namespace kelm
