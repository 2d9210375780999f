// Word proximity with the phrase, and paragraph proximity.
#include <unordered_set>
#include <vector>

#include "engine/core/error.h"
#include "engine/retrieval/list_merge.h"
#include "engine/retrieval/list_sort.h"
#include "engine/retrieval/merge_support.h"

namespace kelm {

using merge::View;
using merge::ViewOf;

namespace {

// The references appended for one paragraph, so that none is appended twice.
// Short runs are searched directly; long ones (a "//" over a long paragraph)
// switch to a hash set so the check stays constant time.
class RunSet {
 public:
  void Clear() {
    small_.clear();
    big_.clear();
    use_big_ = false;
  }
  // True when the key was not there yet.
  bool Insert(int64_t key) {
    if (use_big_) return big_.insert(key).second;
    for (int64_t k : small_)
      if (k == key) return false;
    small_.push_back(key);
    if (small_.size() > 32) {
      big_.insert(small_.begin(), small_.end());
      use_big_ = true;
    }
    return true;
  }

 private:
  std::vector<int64_t> small_;
  std::unordered_set<int64_t> big_;
  bool use_big_ = false;
};

}  // namespace

void Rlist_Merge_Near(TRlist& a, TRlist& b, int32_t lo, int32_t hi, bool phrase) {
  int32_t ga = 1, gb = 1;
  if (phrase) {
    // Before the common-word shortcuts: a common word inside a phrase still
    // takes up its positions.
    gb = merge::GroupOf(b);
    ga = merge::GroupOf(a);
    const int32_t s = a.phrase_span;
    a.phrase_span = static_cast<int16_t>(s + b.phrase_span);
    lo = hi = s;
  }
  if (a.common) return Rlist_Swap(a, b);
  if (b.common) return;
  if (phrase) a.group_size = static_cast<int16_t>(ga + gb);

  const View A = ViewOf(a), B = ViewOf(b);
  ScopedRlist result;
  TRlist& r = result.get();
  RlistPacer pace;
  RunSet run;
  bool ok = true;
  auto put = [&](const TReference& ref) {
    if (ok && run.Insert(Ref_Key(ref))) ok = Rlist_Append(r, ref);
  };
  int32_t i = 0, j = gb - 1;  // j: the last (smallest) reference of B's group
  while (ok && i < A.n && j < B.n && !pace.Stop()) {
    const int64_t pa = A.para(i), pb = B.para(j);
    if (pa > pb) {
      ++i;
    } else if (pa < pb) {
      j += gb;
    } else {
      int32_t k = j;
      const int32_t s0 = r.count;
      run.Clear();
      while (ok && i < A.n && A.para(i) == pa) {
        j = k;
        const int32_t last_a = i + ga - 1 < A.n ? i + ga - 1 : A.n - 1;
        const int32_t w = A.r[last_a].word;  // the group's first word in text order
        bool a_done = false;
        while (ok && j < B.n && B.para(j) == pa) {
          const int32_t d = int32_t{B.r[j].word} - w;
          if (d > hi) {
            k = j;
          } else if (d < lo) {
            break;
          } else {
            for (int32_t m = j - gb + 1; m <= j; ++m) put(B.r[m]);
            if (!a_done) {
              for (int32_t m = i; m <= last_a; ++m) put(A.r[m]);
              a_done = true;
            }
            k = j;
          }
          j += gb;
        }
        i += ga;
        if (pace.Stop()) ok = false;
      }
      if (r.count > s0) Qry_Bubble_Sort_Refs(r, s0 + 1);
    }
  }
  r.terms = merge::SumTerms(a, b);
  r.group_size = a.group_size;
  r.phrase_span = a.phrase_span;
  merge::ReplaceLeft(a, r);
}

void Rlist_Merge_Para_Near(TRlist& a, TRlist& b, int32_t lo, int32_t hi) {
  if (a.common) return Rlist_Swap(a, b);
  if (b.common) return;
  const View A = ViewOf(a), B = ViewOf(b);
  ScopedRlist result;
  TRlist& r = result.get();
  RlistPacer pace;
  const TReference none{0, 0, 0};  // past the end: document 0
  int32_t i = 0, j = 0;
  bool ok = true;
  while (ok && i < A.n && j < B.n && !pace.Stop()) {
    TReference x = A.r[i], y = B.r[j];
    if (y.document < x.document) {
      i = merge::SkipDocsAbove(A, i, y.document);
      continue;
    }
    if (y.document > x.document) {
      j = merge::SkipDocsAbove(B, j, x.document);
      continue;
    }
    int32_t d = int32_t{y.paragraph} - int32_t{x.paragraph};
    if (d < lo || d > hi) {
      if (x.paragraph > y.paragraph)
        ++i;
      else
        ++j;
      continue;
    }
    // A cluster: references of both lists chained within lo..hi of the last
    // reference taken from the other list.
    TReference last_a = x, last_b = y;
    bool equal_skip = false, appended_a = false, in_doc = true;
    int c = Rlist_Compare_Refs(x, y);
    while (ok && lo <= d && d <= hi && in_doc) {
      if (c >= 1) {
        last_a = x;
        ok = Rlist_Append(r, A.r[i]);
        appended_a = true;
        equal_skip = c == 1;
        ++i;
        x = i < A.n ? A.r[i] : none;
      } else {
        last_b = y;
        if (!equal_skip) ok = Rlist_Append(r, B.r[j]);
        equal_skip = false;
        ++j;
        y = j < B.n ? B.r[j] : none;
      }
      c = Rlist_Compare_Refs(x, y);
      d = c == 0 ? int32_t{y.paragraph} - int32_t{last_a.paragraph}
                 : int32_t{last_b.paragraph} - int32_t{x.paragraph};
      in_doc = x.document == last_b.document || y.document == last_a.document;
      if (pace.Stop()) ok = false;
    }
    // The cluster's first A reference lies within reach of its first B; the
    // next step looks at it again.
    if (ok && !appended_a && i < A.n) ok = Rlist_Append(r, A.r[i]);
  }
  r.terms = merge::SumTerms(a, b);
  merge::ReplaceLeft(a, r);
}

}  // namespace kelm
