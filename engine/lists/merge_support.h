// Shared pieces of the list merges: a read-only view of an operand, galloping
// skips, and handing the result over to the left operand.
#pragma once

#include <algorithm>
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

// A common-word operand stands for every document and is neutral: the other
// operand is the result (in A). True when that settled the merge.
inline bool Neutral(TRlist& a, TRlist& b) {
  if (a.common) {
    Rlist_Swap(a, b);
    return true;
  }
  return b.common != 0;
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

// The first of the positions i, i + stride, i + 2 stride ... whose paragraph
// key is not above `para`, or the first of them at or past the end: where a
// walk that steps by `stride` while the paragraph lies above would stop.
inline int32_t SkipParasAbove(const View& v, int32_t i, int64_t para, int32_t stride = 1) {
  if (i >= v.n || v.para(i) <= para) return i;
  // The next few steps one by one: they lie in lines the walk has in the
  // cache, where the probes of a gallop through a large list would not.
  for (int k = 0; k < 16; ++k) {
    const int64_t next = int64_t{i} + stride;
    if (next >= v.n) return static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX));
    i = static_cast<int32_t>(next);
    if (v.para(i) <= para) return i;
  }
  int64_t lo = 0, step = 1;  // in strides from i; position i + lo * stride is above
  const int64_t last = (int64_t{v.n} - 1 - i) / stride;  // the last stride inside the list
  int64_t hi = last + 1;                                  // first stride known to stop (or past the end)
  while (lo + step <= last) {
    if (v.para(static_cast<int32_t>(i + (lo + step) * stride)) <= para) {
      hi = lo + step;
      break;
    }
    lo += step;
    step *= 2;
  }
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (v.para(static_cast<int32_t>(i + mid * stride)) <= para)
      hi = mid;
    else
      lo = mid;
  }
  return static_cast<int32_t>(std::min<int64_t>(i + hi * stride, INT32_MAX));
}

// The first position from i on whose document is below `doc`.
inline int32_t SkipDoc(const View& v, int32_t i, int32_t doc) {
  return SkipDocsAbove(v, i, int64_t{doc} - 1);
}

// The walk the pairing merges share: both operands from their highest
// document down, while both have references left and go() holds. Where B has
// no reference of A's document, a_ahead(i, db) gives the position past what
// A holds above B's document db (by default: dropped, in one gallop); where A
// has none of B's, B's are dropped. At a document both hold, same(d) moves i
// and j past their references of it.
struct DropAhead {
  const View& A;
  int32_t operator()(int32_t i, int32_t db) const { return SkipDocsAbove(A, i, db); }
};

template <class Go, class Same, class AheadA>
inline void WalkDocuments(const View& A, const View& B, int32_t& i, int32_t& j, Go&& go, Same&& same,
                          AheadA&& a_ahead) {
  while (i < A.n && j < B.n && go()) {
    const int32_t da = A.r[i].document, db = B.r[j].document;
    if (da > db)
      i = a_ahead(i, db);
    else if (db > da)
      j = SkipDocsAbove(B, j, da);
    else
      same(da);
  }
}

template <class Go, class Same>
inline void WalkDocuments(const View& A, const View& B, int32_t& i, int32_t& j, Go&& go, Same&& same) {
  WalkDocuments(A, B, i, j, go, same, DropAhead{A});
}

// The references of document d on both operands in list order, while go()
// holds: only_a(i) for one A alone holds, only_b(j) for one of B alone,
// both(i, j) for one on both sides; the walk then moves past it. Only an
// unsorted operand leaves a reference none of these fit: both sides then
// step past the document.
template <class Go, class OnlyA, class OnlyB, class Both>
inline void WalkDocument(const View& A, const View& B, int32_t& i, int32_t& j, int32_t d, Go&& go,
                         OnlyA&& only_a, OnlyB&& only_b, Both&& both) {
  for (;;) {
    const bool a_in = i < A.n && A.r[i].document == d;
    const bool b_in = j < B.n && B.r[j].document == d;
    if (!(a_in || b_in) || !go()) return;
    const int c = j >= B.n ? 2 : (i >= A.n ? 0 : Rlist_Compare_Refs(A.r[i], B.r[j]));
    if (c == 2 && a_in) {
      only_a(i);
      ++i;
    } else if (c == 0 && b_in) {
      only_b(j);
      ++j;
    } else if (c == 1) {
      both(i, j);
      ++i;
      ++j;
    } else {
      i = SkipDoc(A, i, d);
      j = SkipDoc(B, j, d);
    }
  }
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
