// The span "..", the sequence "..." and the three-list merge of "term IN field".
#include <memory>

#include "engine/core/error.h"
#include "engine/retrieval/list_merge.h"
#include "engine/retrieval/merge_support.h"

namespace kelm {

using merge::View;
using merge::ViewOf;

void Rlist_Merge_Range(TRlist& a, TRlist& b) {
  const int32_t g = merge::GroupOf(a);
  if (merge::Neutral(a, b)) return;
  const View A = ViewOf(a), B = ViewOf(b);
  ScopedRlist result;
  TRlist& r = result.get();
  RlistPacer pace;
  int32_t i = 0, j = 0;
  bool ok = true;
  // This merge runs to the end of its operands; it pings but does not stop.
  auto go = [&] {
    if (ok) pace.Stop();
    return ok;
  };
  merge::WalkDocuments(A, B, i, j, go, [&](int32_t d) {
    while (ok && i < A.n && j < B.n && A.r[i].document == d && B.r[j].document == d) {
      const int64_t ka = A.key(i);
      if (ka <= B.key(j)) {
        // The smallest B of the document still at or after A[i].
        while (j + 1 < B.n && B.r[j + 1].document == d && B.key(j + 1) >= ka) ++j;
        const TReference pair = B.r[j++];
        ok = Rlist_Append(r, pair);
        if (ok && !(A.r[i] == pair)) ok = Rlist_Append(r, A.r[i]);
        ++i;
        for (int32_t m = 1; ok && m < g && i < A.n; ++m) ok = Rlist_Append(r, A.r[i++]);
      } else {
        // Groups with no B at or after them. A group equal to B[j] has one, and
        // pairs with it in the branch above.
        while (i < A.n && A.r[i].document == d && A.key(i) > B.key(j)) i += g;
      }
    }
  });
  r.terms = merge::SumTerms(a, b);
  r.group_size = static_cast<int16_t>(g + 1);
  merge::ReplaceLeft(a, r);
}

void Rlist_Merge_Followed_By(TRlist& a, TRlist& b) {
  if (merge::Neutral(a, b)) return;
  const bool chained = a.same_document != 0;
  const std::vector<TReference>* ends = chained && a.span_ends ? &a.span_ends->ends : nullptr;
  size_t k = 0;
  const View A = ViewOf(a), B = ViewOf(b);
  ScopedRlist result;
  TRlist& r = result.get();
  auto out = std::make_unique<RlistSpanEnds>();
  RlistPacer pace;
  int32_t i = 0, j = 0;
  bool ok = true;
  auto go = [&] {
    if (ok && pace.Stop()) ok = false;
    return ok;
  };
  merge::WalkDocuments(A, B, i, j, go, [&](int32_t d) {
    const int64_t last_b = B.key(j);  // y's last occurrence
    const int64_t first_a = A.key(merge::SkipDoc(A, i, d) - 1);  // x's first occurrence
    bool keep = true;
    int64_t end = 0;
    if (chained) {
      while (ends && k < ends->size() && (*ends)[k].document > d) ++k;
      if (ends && k < ends->size() && (*ends)[k].document == d) {
        end = Ref_Key((*ends)[k]);
        keep = end < last_b;  // a y strictly after the previous span's end
      } else {
        // Every document of a "..." result has its span end; a list without
        // one for this document cannot chain here, so it is not kept.
        keep = false;
      }
    }
    bool have_end = false;
    TReference span_end{};
    auto b_kept = [&](int64_t kb) { return keep && kb >= first_a && (!chained || kb > end); };
    merge::WalkDocument(
        A, B, i, j, d, go,
        [&](int32_t ka) {
          if (keep && A.key(ka) <= last_b) ok = Rlist_Append(r, A.r[ka]);
        },
        [&](int32_t kb) {
          if (b_kept(B.key(kb))) {
            ok = Rlist_Append(r, B.r[kb]);
            span_end = B.r[kb];
            have_end = true;
          }
        },
        [&](int32_t ka, int32_t kb) {
          if (keep && A.key(ka) <= last_b) ok = Rlist_Append(r, A.r[ka]);
          // The same reference on both sides is appended once, and it counts as
          // a kept y too, so the document has its span end.
          if (b_kept(B.key(kb))) {
            span_end = B.r[kb];
            have_end = true;
          }
        });
    if (have_end) out->ends.push_back(span_end);
  });
  r.terms = merge::SumTerms(a, b);
  r.span_ends = out.release();
  merge::ReplaceLeft(a, r);
}

namespace {

struct Cursor {
  View v;
  int32_t pos = 0;
  int32_t g = 1;
  bool active = false;
  int32_t doc() const { return v.r[pos].document; }
  int64_t key() const { return v.key(pos); }
  void Advance() {
    pos += g;
    if (int64_t{pos} + g > v.n) active = false;
  }
  bool AppendGroup(TRlist& to) const {
    for (int32_t m = pos; m < pos + g && m < v.n; ++m)
      if (!Rlist_Append(to, v.r[m])) return false;
    return true;
  }
};

}  // namespace

void Rlist_Merge_Label_In(TRlist& s, TRlist& t, TRlist& e) {
  if (s.common) {
    Rlist_Merge_Followed_By(t, e);
    return Rlist_Swap(s, t);
  }
  if (t.common) return Rlist_Merge_Followed_By(s, e);
  if (e.common) return Rlist_Merge_Followed_By(s, t);

  enum { kStart, kTerm, kEnd };
  Cursor cur[3];
  const TRlist* lists[3] = {&s, &t, &e};
  for (int c = 0; c < 3; ++c) {
    cur[c].v = ViewOf(*lists[c]);
    cur[c].g = merge::GroupOf(*lists[c]);
    cur[c].active = cur[c].v.n >= cur[c].g;
  }
  ScopedRlist pending, result;
  TRlist& p = pending.get();
  TRlist& r = result.get();
  RlistPacer pace;
  int state = 0;
  int32_t doc = 0;
  bool ok = true;
  auto any_active = [&] { return cur[0].active || cur[1].active || cur[2].active; };
  auto all_active = [&] { return cur[0].active && cur[1].active && cur[2].active; };
  auto align = [&] {
    if (!all_active()) {
      state = 4;
    } else if (cur[kStart].doc() == cur[kTerm].doc() && cur[kTerm].doc() == cur[kEnd].doc()) {
      state = 1;
      doc = cur[kStart].doc();
    }
  };
  while (ok && any_active() && !pace.Stop()) {
    if (state == 0 || state == 1) {
      align();
    } else if (state == 2) {
      if (!cur[kStart].active || !cur[kTerm].active) {
        state = 4;
      } else if (cur[kStart].doc() != doc || cur[kTerm].doc() != doc) {
        // Leaving a document: look at once whether the next one lines up, so
        // its first hit is not passed over.
        state = 0;
        align();
      }
    } else if (state == 3) {
      if (!cur[kStart].active) {
        state = 4;
      } else if (cur[kStart].doc() != doc) {
        state = 0;
        align();
      }
    }
    if (state == 4) break;
    // The largest current reference; on equal ones term, then end, then start.
    int chosen = -1;
    for (int c : {kTerm, kEnd, kStart}) {
      if (!cur[c].active) continue;
      if (chosen < 0 || cur[c].key() > cur[chosen].key()) chosen = c;
    }
    switch (state) {
      case 0:
        Rlist_Clear(p);
        break;
      case 1:
        Rlist_Clear(p);
        if (chosen == kEnd) {
          ok = cur[kEnd].AppendGroup(p);
          state = 2;
        }
        break;
      case 2:
        if (chosen == kStart) {
          state = 1;
        } else if (chosen == kTerm) {
          ok = cur[kTerm].AppendGroup(p);
          state = 3;
        } else {
          Rlist_Clear(p);
          ok = cur[kEnd].AppendGroup(p);
        }
        break;
      case 3:
        if (chosen == kStart) {
          ok = cur[kStart].AppendGroup(p);
          if (ok) {
            Rlist_Append_List(p, r);
            ok = !Err_Flag();
          }
          state = 1;
        } else if (chosen == kTerm) {
          ok = cur[kTerm].AppendGroup(p);
        } else {
          Rlist_Clear(p);
          ok = cur[kEnd].AppendGroup(p);
          state = 2;
        }
        break;
    }
    cur[chosen].Advance();
  }
  r.terms = static_cast<uint16_t>(s.terms + t.terms + e.terms);
  r.group_size = static_cast<int16_t>(s.group_size + t.group_size + e.group_size);
  merge::ReplaceLeft(s, r);
}

}  // namespace kelm
