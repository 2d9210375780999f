// A reference: one occurrence of a word (or one position of a hit) in one
// document. It crosses the exported interface with exactly this layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kelm {

struct TReference {
  int32_t document;    // global document number, 1 or more
  uint16_t paragraph;  // within the document
  uint16_t word;       // within the paragraph
};
static_assert(sizeof(TReference) == 8);
static_assert(offsetof(TReference, document) == 0);
static_assert(offsetof(TReference, paragraph) == 4);
static_assert(offsetof(TReference, word) == 6);

// Reference order as one number: document, then paragraph, then word. Lists
// hold their references in descending order of this key.
inline int64_t Ref_Key(const TReference& r) {
  return static_cast<int64_t>(r.document) * 4294967296LL +
         ((static_cast<int64_t>(r.paragraph) << 16) | r.word);
}
// Document and paragraph only.
inline int64_t Ref_Para_Key(const TReference& r) {
  return static_cast<int64_t>(r.document) * 65536LL + r.paragraph;
}
inline bool operator==(const TReference& a, const TReference& b) {
  return Ref_Key(a) == Ref_Key(b);
}

// 0 when x < y, 1 when equal, 2 when x > y.
inline int Rlist_Compare_Refs(const TReference& x, const TReference& y) {
  const int64_t a = Ref_Key(x), b = Ref_Key(y);
  return a < b ? 0 : (a == b ? 1 : 2);
}

inline void Rlist_Copy_Ref(TReference& dst, const TReference& src) { dst = src; }

// Distance for spacing and relevance: paragraphs apart count 100 each; within a
// paragraph the word distance, at most 50.
inline int32_t Rlist_Ref_Distance(const TReference& x, const TReference& y) {
  if (x.paragraph != y.paragraph) return std::abs(int32_t{x.paragraph} - int32_t{y.paragraph}) * 100;
  const int32_t d = std::abs(int32_t{x.word} - int32_t{y.word});
  return d > 50 ? 50 : d;
}

}  // namespace kelm
