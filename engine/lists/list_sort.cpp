#include "engine/lists/list_sort.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"

namespace kelm {

namespace {

struct SortState {
  uint64_t seed = 0x9E3779B97F4A7C15ull;
};

// Pivot choice only; the order is total, so any choice sorts the same.
uint64_t NextRandom() {
  uint64_t& s = State<SortState>().seed;
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

}  // namespace

void Rlist_Sort(TRlist& list) {
  Rlist_Begin_Append(list);
  TReference* a = Rlist_Data(list);
  const int64_t n = a && !Rlist_Is_Freed(list) ? list.count : 0;
  if (n >= 2) {
    // Quicksort without recursion; the smaller part goes first, so the stack
    // stays at the logarithm of the length.
    struct Range {
      int64_t lo, hi;
    };
    Range stack[40];
    int top = 0;
    stack[top++] = {0, n - 1};
    uint32_t steps = 0;
    bool stop = false;
    while (top > 0 && !stop) {
      Range r = stack[--top];
      int64_t lo = r.lo, hi = r.hi;
      while (lo < hi) {
        const TReference pivot = a[lo + static_cast<int64_t>(NextRandom() % uint64_t(hi - lo))];
        if ((++steps & 255u) == 0) Rlist_Busy_Ping();
        if (Err_Flag()) {
          stop = true;
          break;
        }
        const int64_t pk = Ref_Key(pivot);
        int64_t i = lo, j = hi;
        do {
          while (Ref_Key(a[i]) > pk) ++i;
          while (pk > Ref_Key(a[j])) --j;
          if (i <= j) {
            if (i != j) std::swap(a[i], a[j]);
            ++i;
            --j;
          }
        } while (i <= j);
        // (lo, j) and (i, hi): keep the larger for later, go on with the smaller.
        if (j - lo < hi - i) {
          if (hi - i > 0) {
            if (top == 40) Err_Internal("HrSort-1");
            stack[top++] = {i, hi};
          }
          hi = j;
        } else {
          if (j - lo > 0) {
            if (top == 40) Err_Internal("HrSort-1");
            stack[top++] = {lo, j};
          }
          lo = i;
        }
      }
    }
  }
  int32_t docs = 0, last = 0;
  for (int64_t k = 0; k < n; ++k) {
    if (a[k].document != last) {
      last = a[k].document;
      ++docs;
    }
  }
  list.documents = docs;
  list.last_document = last;
  Rlist_End_Append(list);
}

void Rlist_Remove_Duplicates(TRlist& list) {
  const TReference* a = Rlist_Data(list);
  const int32_t n = a && !Rlist_Is_Freed(list) ? list.count : 0;
  if (n < 2) return;
  bool any = false;
  for (int32_t k = 1; k < n && !any; ++k) any = a[k] == a[k - 1];
  if (!any) return;
  ScopedRlist fresh;
  TRlist& r = fresh.get();
  RlistPacer pace;
  for (int32_t k = 0; k < n; ++k) {
    if (k > 0 && a[k] == a[k - 1]) continue;
    if (!Rlist_Append(r, a[k])) break;
    if (pace.Stop()) break;
  }
  r.terms = list.terms;
  r.expanded = list.expanded;
  r.group_size = list.group_size;
  r.phrase_span = list.phrase_span;
  r.common = list.common;
  Rlist_Move(list, r);  // the old pages leave with the temporary header
  Rlist_End_Append(list);
}

void Qry_Bubble_Sort_Refs(TRlist& list, int32_t start) {
  Rlist_Begin_Append(list);
  if (start < 1) start = 1;
  TReference* a = Rlist_Data(list);
  if (!a || Rlist_Is_Freed(list) || list.count - start < 1) return;
  // The run's references are distinct (and equal ones are identical), so any
  // sort leaves the same order as the neighbour exchanges would.
  std::sort(a + start - 1, a + list.count,
            [](const TReference& x, const TReference& y) { return Ref_Key(x) > Ref_Key(y); });
}

}  // namespace kelm
