// Shared pieces of the list merges: a read-only view of an operand, galloping
// skips, and handing the result over to the left operand.
#pragma once

#include <cstdint>

#include "engine/lists/reference_list.h"

namespace kelm::merge {

// An operand as an array. The operands never grow during a merge (only the
// result does, and it is a list of its own), so the view stays valid.
struct View {
  const TReference* r = nullptr;
  int32_t n = 0;
  int32_t doc(int32_t i) const { return i < n ? r[i].document : 0; }
  int64_t key(int32_t i) const { return Ref_Key(r[i]); }
  int64_t para(int32_t i) const { return Ref_Para_Key(r[i]); }
};

inline View ViewOf(const TRlist& list) {
  View v;
  if (Rlist_Is_Freed(list) || list.page_block == 0 || list.count <= 0) return v;
  v.r = Rlist_Data(list);
  const int64_t room = int64_t{list.capacity} * kRlistRefsPerPage;
  v.n = static_cast<int32_t>(list.count < room ? list.count : room);
  return v;
}

// The first position from i on whose document is not above `doc`. Galloping:
// the skipped references are exactly those a step-by-step walk would pass over,
// in time logarithmic in their number.
inline int32_t SkipDocsAbove(const View& v, int32_t i, int64_t doc) {
  if (i >= v.n || v.r[i].document <= doc) return i;
  int32_t lo = i, step = 1;  // v.r[lo] is above doc
  while (true) {
    const int64_t probe = int64_t{lo} + step;
    if (probe >= v.n || v.r[probe].document <= doc) {
      int32_t hi = static_cast<int32_t>(probe < v.n ? probe : v.n);  // first candidate bound
      while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (v.r[mid].document <= doc)
          hi = mid;
        else
          lo = mid;
      }
      return hi;
    }
    lo = static_cast<int32_t>(probe);
    step = step < (1 << 29) ? step * 2 : step;
  }
}

// The first position from i on whose document is below `doc`.
inline int32_t SkipDoc(const View& v, int32_t i, int32_t doc) {
  return SkipDocsAbove(v, i, int64_t{doc} - 1);
}

// Hands a finished result to A; A's old pages leave with the temporary header.
inline void ReplaceLeft(TRlist& a, TRlist& result) {
  Rlist_End_Append(result);
  Rlist_Move(a, result);
}

inline uint16_t SumTerms(const TRlist& a, const TRlist& b) {
  return static_cast<uint16_t>(a.terms + b.terms);
}

inline int32_t GroupOf(const TRlist& l) { return l.group_size < 1 ? 1 : l.group_size; }

}  // namespace kelm::merge
