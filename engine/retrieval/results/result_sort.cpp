#include "engine/retrieval/results/result_sort.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/files/paths.h"
#include "engine/index/database/database.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/results/result_records.h"
#include "engine/retrieval/results/result_records_store.h"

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

// What the comparison needs of a record: its number key or the index of its
// text key, so that keys are derived once and the sort moves small items.
struct SortItem {
  int64_t number = 0;     // the number key, when the key is one
  int32_t document = 0;
  int32_t record = 0;     // index in the store (and in the text keys)
  int16_t link = 0;       // chain link of the document, when grouping
};

bool Is_Text_Key(int key) {
  return key == kSortPath || key == kSortExtension || key == kSortName || key == kSortTitle;
}

int64_t Number_Key(int key, const TResultRecord& r) {
  switch (key) {
    case kSortHits: return r.hits;
    case kSortWords: return r.words;
    case kSortTimeStamp: return r.time_stamp;
    case kSortRelevance: return r.relevance;
    case kSortFirstDate: return r.first_date;
    case kSortBytes: return r.bytes;
    case kSortDateIndexed: return r.date_indexed;
    case kSortReferences: return r.references;
    case kSortFormat: return r.format;
    default: return 0;
  }
}

class Order {
 public:
  Order(int key, bool reverse, bool group, const std::vector<ShortString>& texts)
      : key_(key), reverse_(reverse), group_(group), text_(Is_Text_Key(key)), texts_(texts) {}

  // Whether the items' numbers are Ordinal() of their number and document.
  bool Ordinals() const { return !group_ && !text_; }
  bool Reverse() const { return reverse_; }

  // The number key (a 32-bit field of the record) then the document, as one
  // number that orders as the pair does: one comparison instead of two.
  static int64_t Ordinal(int64_t number, int32_t document) {
    return static_cast<int64_t>(static_cast<uint64_t>(number) << 32) +
           static_cast<int64_t>(static_cast<uint32_t>(document) ^ 0x80000000u);
  }

  // True when a sorts before b.
  bool Before(const SortItem& a, const SortItem& b) const {
    if (Ordinals()) return reverse_ ? a.number < b.number : a.number > b.number;
    return reverse_ ? Forward(b, a) : Forward(a, b);
  }

 private:
  // The order of a positive code: number keys high first, text keys A to Z,
  // then the higher document first; the higher link first when grouping.
  bool Forward(const SortItem& a, const SortItem& b) const {
    if (group_ && a.link != b.link) return a.link > b.link;
    int c = 0;
    if (text_)
      c = Compare_Text(texts_[static_cast<size_t>(a.record)].view(), texts_[static_cast<size_t>(b.record)].view());
    else if (key_ != kSortDocument)
      c = -Compare_Num(a.number, b.number);
    if (c != 0) return c < 0;
    return a.document > b.document;
  }

  int key_;
  bool reverse_;
  bool group_;
  bool text_;
  const std::vector<ShortString>& texts_;
};

ShortString Text_Key(int key, const TResultRecord& r) {
  switch (key) {
    case kSortPath: return ShortString(r.path);
    case kSortExtension: return Path_Ext_Name_Key(r.path);
    case kSortName: return Path_File_Name(r.path);
    case kSortTitle: return ShortString(r.title);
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

// Where the items' ordinals all differ the order is total and any sort gives
// the quicksort's order: the library's, a third of the time. The ping and the
// look at an interrupt come once, before it. Equal ordinals (a document twice)
// leave the order to the quicksort, from the items as they were.
bool Sort_Items(std::vector<SortItem>& items, const Order& order) {
  if (!order.Ordinals() || items.size() < 2) return Quicksort(items, order);
  std::vector<SortItem> before = items;
  Msg_Send_Busy();
  if (Err_Flag()) return false;
  if (order.Reverse())
    std::sort(items.begin(), items.end(), [](const SortItem& a, const SortItem& b) { return a.number < b.number; });
  else
    std::sort(items.begin(), items.end(), [](const SortItem& a, const SortItem& b) { return a.number > b.number; });
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i].number == items[i - 1].number) {
      items.swap(before);
      return Quicksort(items, order);
    }
  }
  return true;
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
  ResultStoreState& s = Res_State();
  const auto made = static_cast<int32_t>(s.records.size());
  Res_Get_Record(count, details);  // the records after `made` with their details
  if (Err_Flag()) return;
  if (static_cast<int32_t>(s.records.size()) != count) return;
  if (details) Res_Load_Details(1, made);  // those a walk made before, perhaps without

  std::vector<SortItem> items(s.records.size());
  std::vector<ShortString> texts(Is_Text_Key(key) ? s.records.size() : 0);
  const Order order(key, reverse, group, texts);
  for (size_t i = 0; i < items.size(); ++i) {
    TResultRecord& r = s.records[i];
    if (details && !r.details_loaded) {
      Res_Get_Record(static_cast<int32_t>(i + 1), true);  // loads r in place
      if (Err_Flag()) return;
    }
    items[i].record = static_cast<int32_t>(i);
    items[i].document = r.document;
    items[i].number = Number_Key(key, r);
    if (order.Ordinals()) items[i].number = Order::Ordinal(items[i].number, r.document);
    if (!texts.empty()) texts[i] = Text_Key(key, r);
    if (group) items[i].link = Db_Link_Of_Doc(r.document);
  }
  if (!Sort_Items(items, order)) {
    // An interrupt is not an error: records are rebuilt in list order, and
    // the list counts as unsorted so the same sort asked again runs.
    Err_Set_Flag(false);
    Err_Clear_Text();
    Res_Free_Records();
    list.sort_code = 0;
    return;
  }
  // Records move to their places in place, cycle by cycle: position i takes
  // the record items[i] names.
  std::vector<uint8_t> placed(items.size(), 0);
  for (size_t i = 0; i < items.size(); ++i) {
    if (placed[i]) continue;
    size_t at = i;
    TResultRecord first = std::move(s.records[i]);
    for (;;) {
      placed[at] = 1;
      const size_t from = static_cast<size_t>(items[at].record);
      if (from == i) {
        s.records[at] = std::move(first);
        break;
      }
      s.records[at] = std::move(s.records[from]);
      at = from;
    }
  }
}

void Res_Api_Sort(int32_t code, intptr_t window) {
  if (Res_Document_Count() <= 0) return;
  if (window) {
    ScopedProgressWindow progress(window);
    Res_Sort_By_Code(static_cast<int16_t>(code));
  } else {
    Res_Sort_By_Code(static_cast<int16_t>(code));
  }
}

}  // namespace kelm
