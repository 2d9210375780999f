// Word proximity with the phrase, and paragraph proximity.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "engine/core/error.h"
#include "engine/lists/list_merge.h"
#include "engine/lists/list_sort.h"
#include "engine/lists/merge_support.h"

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
  if (merge::Neutral(a, b)) return;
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
      i = merge::SkipParasAbove(A, i, pb);  // A's paragraphs that B lacks, in one gallop
    } else if (pa < pb) {
      j = merge::SkipParasAbove(B, j, pa, gb);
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
          } else if (phrase) {
            // Each match goes in whole, B's group and then A's, so that the
            // groups stay aligned for the next word of the phrase even where
            // occurrences overlap ("ha ha ha") or interleave around a common
            // word; a reference shared by two occurrences then stands twice.
            for (int32_t m = j - gb + 1; m <= j && ok; ++m) ok = Rlist_Append(r, B.r[m]);
            for (int32_t m = i; m <= last_a && ok; ++m) ok = Rlist_Append(r, A.r[m]);
            k = j;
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
      // A phrase's groups already stand in order, highest occurrence first;
      // sorting its references would split them.
      if (!phrase && r.count > s0) Qry_Bubble_Sort_Refs(r, s0 + 1);
    }
  }
  r.terms = merge::SumTerms(a, b);
  r.group_size = a.group_size;
  r.phrase_span = a.phrase_span;
  merge::ReplaceLeft(a, r);
}

void Rlist_Merge_Para_Near(TRlist& a, TRlist& b, int32_t lo, int32_t hi) {
  if (merge::Neutral(a, b)) return;
  const View A = ViewOf(a), B = ViewOf(b);
  ScopedRlist result;
  TRlist& r = result.get();
  RlistPacer pace;
  // Per shared document: a reference of A is kept when B has a reference whose
  // paragraph minus A's lies in lo..hi, and a reference of B when A has one
  // the other way round; the kept ones go out in list order, a reference on
  // both sides once. (A cluster walk that chains each reference only to the
  // last one taken from the other list gives the same where the range holds
  // 0, and loses partners where it does not, as in \-3,-1\.)
  std::vector<int32_t> pa, pb;  // distinct paragraphs, ascending
  auto paragraphs = [](const View& v, int32_t from, int32_t to, std::vector<int32_t>& out) {
    out.clear();
    for (int32_t k = to - 1; k >= from; --k)
      if (out.empty() || out.back() != v.r[k].paragraph) out.push_back(v.r[k].paragraph);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  };
  auto any_in = [](const std::vector<int32_t>& ps, int64_t from, int64_t to) {
    auto it = std::lower_bound(ps.begin(), ps.end(), from);
    return it != ps.end() && *it <= to;
  };
  int32_t i = 0, j = 0;
  bool ok = true;
  auto go = [&] { return ok && !pace.Stop(); };
  merge::WalkDocuments(A, B, i, j, go, [&](int32_t da) {
    const int32_t ia = merge::SkipDoc(A, i, da), jb = merge::SkipDoc(B, j, da);
    paragraphs(A, i, ia, pa);
    paragraphs(B, j, jb, pb);
    auto keep_a = [&](int32_t k) {
      return any_in(pb, int64_t{A.r[k].paragraph} + lo, int64_t{A.r[k].paragraph} + hi);
    };
    auto keep_b = [&](int32_t k) {
      return any_in(pa, int64_t{B.r[k].paragraph} - hi, int64_t{B.r[k].paragraph} - lo);
    };
    while (ok && (i < ia || j < jb)) {
      if (pace.Stop()) {
        ok = false;
        break;
      }
      const int c = j >= jb ? 2 : (i >= ia ? 0 : Rlist_Compare_Refs(A.r[i], B.r[j]));
      if (c == 2) {
        if (keep_a(i)) ok = Rlist_Append(r, A.r[i]);
        ++i;
      } else if (c == 0) {
        if (keep_b(j)) ok = Rlist_Append(r, B.r[j]);
        ++j;
      } else {
        if (keep_a(i) || keep_b(j)) ok = Rlist_Append(r, A.r[i]);
        ++i;
        ++j;
      }
    }
    i = ia;
    j = jb;
  });
  r.terms = merge::SumTerms(a, b);
  merge::ReplaceLeft(a, r);
}

}  // namespace kelm
