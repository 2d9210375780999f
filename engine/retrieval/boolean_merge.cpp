// The document and paragraph merges: OR, XOR, AND, NOT and EXCEPT.
#include "engine/core/error.h"
#include "engine/retrieval/list_merge.h"
#include "engine/retrieval/merge_support.h"

namespace kelm {

using merge::View;
using merge::ViewOf;

// Both lists run from the highest key down, so the merge takes the larger head each time. Keys 9,
// 5 in a and 7, 5 in b give 9, 7, 5.
void Rlist_Merge_Or(TRlist& a, TRlist& b) {
  if (Err_Flag()) return;
  if (merge::Neutral(a, b)) return;
  const View A = ViewOf(a), B = ViewOf(b);
  if (A.n == 0) return Rlist_Swap(a, b);
  if (B.n == 0) return;
  ScopedRlist result;
  TRlist& r = result.get();
  RlistPacer pace;
  int32_t i = 0, j = 0;
  bool ok = true;
  while (ok && (i < A.n || j < B.n) && !pace.Stop()) {
    if (i >= A.n) {
      ok = Rlist_Append(r, B.r[j++]);
    } else if (j >= B.n) {
      ok = Rlist_Append(r, A.r[i++]);
    } else {
      const int64_t ka = A.key(i), kb = B.key(j);
      if (ka < kb) {
        ok = Rlist_Append(r, B.r[j++]);
      } else if (ka == kb) {
        // Equal keys yield one reference, b's. Both sides must advance, or the key would be
        // appended again from a.
        ok = Rlist_Append(r, B.r[j]);
        ++i;
        ++j;
      } else {
        ok = Rlist_Append(r, A.r[i++]);
      }
    }
  }
  r.terms = merge::SumTerms(a, b);
  merge::ReplaceLeft(a, r);
}

// Works on whole documents: one found in both lists loses all its references. Documents 9, 9, 4 in
// a and 9, 2 in b give 4, 2.
void Rlist_Merge_Xor(TRlist& a, TRlist& b) {
  if (Err_Flag()) return;
  if (merge::Neutral(a, b)) return;
  const View A = ViewOf(a), B = ViewOf(b);
  if (A.n == 0) return Rlist_Swap(a, b);
  if (B.n == 0) return;
  ScopedRlist result;
  TRlist& r = result.get();
  RlistPacer pace;
  int32_t i = 0, j = 0, shared = 0;
  bool ok = true;
  while (ok && i < A.n && j < B.n && !pace.Stop()) {
    const int32_t da = A.r[i].document, db = B.r[j].document;
    if (da == db) {
      // A match consumes one reference from each side. Remembering the document lets its further
      // references in either list be dropped when they come up.
      shared = da;
      ++i;
      ++j;
    } else if (da > db) {
      if (da != shared) ok = Rlist_Append(r, A.r[i]);
      ++i;
    } else {
      if (db != shared) ok = Rlist_Append(r, B.r[j]);
      ++j;
    }
  }
  // The test against shared is still needed in the tails: with 5, 5 in a and 5 in b, the loop
  // above ends before a's second 5.
  for (; ok && i < A.n && !pace.Stop(); ++i)
    if (A.r[i].document != shared) ok = Rlist_Append(r, A.r[i]);
  for (; ok && j < B.n && !pace.Stop(); ++j)
    if (B.r[j].document != shared) ok = Rlist_Append(r, B.r[j]);
  r.terms = merge::SumTerms(a, b);
  merge::ReplaceLeft(a, r);
}

void Rlist_Merge_And(TRlist& a, TRlist& b) {
  if (merge::Neutral(a, b)) return;
  const View A = ViewOf(a), B = ViewOf(b);
  ScopedRlist result;
  TRlist& r = result.get();
  RlistPacer pace;
  int32_t i = 0, j = 0;
  bool ok = true;
  auto go = [&] { return ok && !pace.Stop(); };
  merge::WalkDocuments(A, B, i, j, go, [&](int32_t d) {
    // Within a document both lists hold, references of either side are kept. The last callback
    // gets an index into each list and appends a's alone, so such a pair goes in once.
    merge::WalkDocument(
        A, B, i, j, d, go, [&](int32_t k) { ok = Rlist_Append(r, A.r[k]); },
        [&](int32_t k) { ok = Rlist_Append(r, B.r[k]); }, [&](int32_t k, int32_t) { ok = Rlist_Append(r, A.r[k]); });
  });
  r.terms = merge::SumTerms(a, b);
  merge::ReplaceLeft(a, r);
}

// Drops from a every document that b also has, whatever the positions: documents 8, 6, 6, 3 less 6
// leave 8, 3. A common list on either side leaves a as it was.
void Rlist_Merge_Not(TRlist& a, TRlist& b) {
  if (a.common || b.common) return;
  const View A = ViewOf(a), B = ViewOf(b);
  ScopedRlist result;
  TRlist& r = result.get();
  RlistPacer pace;
  int32_t i = 0, j = 0;
  bool ok = true;
  auto go = [&] { return ok && !pace.Stop(); };
  // A's documents that B lacks are kept, reference by reference.
  auto keep_a = [&](int32_t k, int32_t) {
    ok = Rlist_Append(r, A.r[k]);
    return k + 1;
  };
  merge::WalkDocuments(
      A, B, i, j, go,
      [&](int32_t d) {
        i = merge::SkipDoc(A, i, d);
        j = merge::SkipDoc(B, j, d);
      },
      keep_a);
  // Past B's last reference the rest of A stays.
  while (i < A.n && go()) i = keep_a(i, 0);
  r.terms = merge::SumTerms(a, b);
  merge::ReplaceLeft(a, r);
}

// Removes a's groups whose paragraph also occurs in b. The first reference of a group stands for
// it, so i and j must move by whole groups.
void Rlist_Merge_Except(TRlist& a, TRlist& b) {
  if (a.common || b.common) return;
  const View A = ViewOf(a), B = ViewOf(b);
  const int32_t ga = merge::GroupOf(a), gb = merge::GroupOf(b);
  ScopedRlist result;
  TRlist& r = result.get();
  RlistPacer pace;
  int32_t i = 0, j = 0;
  bool ok = true;
  while (ok && i < A.n && !pace.Stop()) {
    // 2 keeps a's group, 0 advances b, 1 drops the paragraph from both. Paragraphs descend: with
    // 9, 7 in a and 7 in b, 9 is kept and 7 dropped.
    const int c = j >= B.n ? 2 : (A.para(i) < B.para(j) ? 0 : (A.para(i) == B.para(j) ? 1 : 2));
    if (c == 2) {
      for (int32_t k = i; ok && k < i + ga && k < A.n; ++k) ok = Rlist_Append(r, A.r[k]);
      i += ga;
    } else if (c == 0) {
      j += gb;
    } else {
      const int64_t p = A.para(i);
      while (i < A.n && A.para(i) == p) i += ga;
      while (j < B.n && B.para(j) == p) j += gb;
    }
  }
  // Only a's references survive, so its description is carried over alone. Without the group size
  // the result could not be walked in groups again.
  r.terms = a.terms;
  r.group_size = a.group_size;
  r.phrase_span = a.phrase_span;
  r.expanded = a.expanded;
  merge::ReplaceLeft(a, r);
}

}  // namespace kelm
