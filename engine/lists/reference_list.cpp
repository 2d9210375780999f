#include "engine/lists/reference_list.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#endif

#include "engine/core/cpu_features.h"
#include "engine/core/error.h"
#include "engine/core/strings/lane_mask.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/core/paged_memory.h"

namespace kelm {

void Rlist_Set_Curfew(int32_t n) { State<RlistSettings>().curfew = n; }
int32_t Rlist_Curfew() { return State<RlistSettings>().curfew; }
void Rlist_Set_Maximum_Found_Documents(int32_t n) {
  State<RlistSettings>().max_found_documents = n;
}
int32_t Rlist_Maximum_Found_Documents() { return State<RlistSettings>().max_found_documents; }

void Rlist_Init(TRlist& list) {
  list.span_ends = nullptr;
  Rlist_Clear(list);
  list.page_block = 0;
  list.capacity = 0;
  list.current_page = 0;
  list.page_address = nullptr;
  list.reserved = 0;
}

void Rlist_Clear(TRlist& list) {
  list.count = 0;
  list.terms = 0;
  list.expanded = 0;
  list.group_size = 1;
  list.phrase_span = 1;
  list.common = 0;
  list.page_base = 0;
  list.open = 1;
  list.documents = 0;
  list.last_document = 0;
  list.hits = 0;
  list.last_paragraph = 0;
  list.last_word = 0;
  list.same_document = 0;
  list.reserved = 0;
  list.current_page = 0;
  list.spacing_max = 1;
  list.spacing_min = 2147483647;
  list.sort_code = 0;
  Rlist_Drop_Span_Ends(list);
}

void Rlist_Drop_Span_Ends(TRlist& list) {
  delete list.span_ends;
  list.span_ends = nullptr;
}

void Rlist_Free(TRlist& list) {
  if (list.page_block != 0) Vm_Free_Block(list.page_block);
  // Forget the block too, so a second free cannot release another list's pages.
  list.page_block = 0;
  list.capacity = 0;
  list.current_page = 0;
  list.page_address = nullptr;
  Rlist_Drop_Span_Ends(list);
  list.count = kRlistFreedCount;
}

void Rlist_Page_For_Append(TRlist& list, int32_t n) {
  if (list.page_block == 0 || list.current_page == 0 ||
      int64_t{n} > int64_t{list.capacity} * kRlistRefsPerPage || n - 1 - list.page_base < 0) {
    const uint8_t was_open = list.open;
    list.open = 1;
    Rlist_Page_In(list, n);
    list.open = was_open;
  }
}

TReference* Rlist_Data(const TRlist& list) {
  if (list.page_block == 0) return nullptr;
  return static_cast<TReference*>(Vm_Page_Address(list.page_block, 1));
}

int32_t Rlist_Page_In(TRlist& list, int32_t n) {
  if (list.page_block == 0) {
    list.page_block = Vm_Alloc_Block();
    list.capacity = 0;
  }
  if (n < 1) Err_Internal("HrMan-190");
  const int32_t p = (n - 1) / kRlistRefsPerPage + 1;
  if (p > list.capacity) {
    if (!list.open) {
      if (n == list.count + 1) return list.page_base;
      Err_Internal("HrMan-190");
    }
    // Growth to two and a half times the size keeps reallocations logarithmic;
    // the growth is clipped at the pages the count can address. Memory that
    // runs out first is error 1000 from the paged memory.
    int64_t g = int64_t{list.capacity} * 15 / 10;
    if (g < 1) g = 1;
    if (list.capacity + g > kRlistMaxPages) g = kRlistMaxPages - list.capacity;
    if (g > 0) {
      Vm_Grow_Block(list.page_block, static_cast<int32_t>(g));
      list.capacity = static_cast<int32_t>(list.capacity + g);
    }
    if (p > list.capacity) Err_Internal("HrMan-101");
  }
  list.page_address = static_cast<TReference*>(Vm_Page_Address(list.page_block, p));
  list.current_page = p;
  list.page_base = (p - 1) * kRlistRefsPerPage;
  return list.page_base;
}

void Rlist_Reserve(TRlist& list, int32_t n) {
  // A length read from an index is taken up front only so far (512 MB); a
  // longer list grows as it fills.
  if (n > kRlistReserveMax) n = kRlistReserveMax;
  const int32_t pages = n < 1 ? 0 : (n - 1) / kRlistRefsPerPage + 1;
  if (pages <= list.capacity) return;
  if (list.page_block == 0) {
    list.page_block = Vm_Alloc_Block();
    list.capacity = 0;
  }
  Vm_Grow_Block(list.page_block, pages - list.capacity);
  list.capacity = pages;
  // The block may have moved.
  if (list.current_page != 0)
    list.page_address = static_cast<TReference*>(Vm_Page_Address(list.page_block, list.current_page));
}

int Rlist_Compare_Entries(const TRlist& a, int32_t i, const TRlist& b, int32_t j) {
  if (j > b.count) return 2;
  if (i > a.count) return 0;
  return Rlist_Compare_Refs(Rlist_Entry(a, i), Rlist_Entry(b, j));
}

int Rlist_Compare_Ref_Doc_Para(const TRlist& a, int32_t i, const TReference& x) {
  if (i > a.count) return 0;
  const int64_t p = Ref_Para_Key(Rlist_Entry(a, i)), q = Ref_Para_Key(x);
  return p < q ? 0 : (p == q ? 1 : 2);
}

int Rlist_Compare_Entries_Doc_Para(const TRlist& a, int32_t i, const TRlist& b, int32_t j) {
  if (j > b.count) return 2;
  return Rlist_Compare_Ref_Doc_Para(a, i, Rlist_Entry(b, j));
}

int32_t Rlist_Doc_Of_Entry(const TRlist& a, int32_t n) {
  if (n < 1 || n > a.count) return 0;
  return Rlist_Entry(a, n).document;
}

namespace {

// Steps 2 to 5 of an append: room for one more, the copy, the counts.
bool AppendCounted(TRlist& list, const TReference& ref) {
  if (Rlist_Is_Freed(list)) Rlist_Init(list);  // its pages are gone: it starts afresh
  if (list.count >= kRlistMaxRefs) {
    // The count callers read is an int32: a list that would pass it stops the
    // find with an error instead of wrapping.
    Err_Raise(kErrNotice, "Too many references for one list");
    return false;
  }
  const int32_t n = list.count + 1;
  Rlist_Page_For_Append(list, n);
  list.page_address[n - 1 - list.page_base] = ref;
  list.count = n;
  if (ref.document != list.last_document) {
    list.last_document = ref.document;
    ++list.documents;
  }
  if (ref.paragraph != list.last_paragraph || int32_t{ref.word} + 1 != int32_t{list.last_word})
    ++list.hits;
  list.last_paragraph = ref.paragraph;
  list.last_word = ref.word;
  return true;
}

}  // namespace

bool Rlist_Append(TRlist& list, const TReference& ref) {
  const int32_t curfew = State<RlistSettings>().curfew;
  if (curfew > 0 && list.count >= curfew) {
    Err_Raise(kErrNotice, kCurfewText);
    return false;
  }
  return AppendCounted(list, ref);
}

namespace {

#if defined(__x86_64__)
// Rlist_Copy_Counted's four-lane step eight references at a time, from refs[0]
// until fewer than eight are left; returns how many it took. last_document
// and last_at ((paragraph | word << 16)): of the reference before, then of the
// last one taken.
__attribute__((target("avx2,popcnt"))) int32_t CopyCountedAvx2(TReference* to, const TReference* refs, int32_t n,
                                                               int32_t add, int32_t& last_document,
                                                               uint32_t& last_at, int32_t& documents,
                                                               int32_t& hits) {
  const __m256i low = _mm256_set1_epi32(0xFFFF), one = _mm256_set1_epi32(1);
  const __m256i shift = _mm256_setr_epi32(add, 0, add, 0, add, 0, add, 0);  // documents only
  const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);         // four documents, then their places
  const __m256i back = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);          // each lane the one before it
  __m256i before_doc = _mm256_set1_epi32(last_document);                   // lane 0
  __m256i before_at = _mm256_set1_epi32(static_cast<int32_t>(last_at));
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i v0 = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(refs + k)), shift);
    const __m256i v1 = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(refs + k + 4)), shift);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k), v0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k + 4), v1);
    const __m256i p0 = _mm256_permutevar8x32_epi32(v0, split), p1 = _mm256_permutevar8x32_epi32(v1, split);
    const __m256i docs = _mm256_permute2x128_si256(p0, p1, 0x20), at = _mm256_permute2x128_si256(p0, p1, 0x31);
    const __m256i rd = _mm256_permutevar8x32_epi32(docs, back), ra = _mm256_permutevar8x32_epi32(at, back);
    const __m256i prev_docs = _mm256_blend_epi32(rd, before_doc, 1), prev_at = _mm256_blend_epi32(ra, before_at, 1);
    before_doc = rd;
    before_at = ra;
    const unsigned same = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(docs, prev_docs))));
    documents += 8 - __builtin_popcount(same);
    const __m256i joined =
        _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(at, low), _mm256_and_si256(prev_at, low)),
                         _mm256_cmpeq_epi32(_mm256_add_epi32(_mm256_srli_epi32(at, 16), one), _mm256_srli_epi32(prev_at, 16)));
    hits += 8 - __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(joined))));
  }
  last_document = _mm256_cvtsi256_si32(before_doc);
  last_at = static_cast<uint32_t>(_mm256_cvtsi256_si32(before_at));
  return k;
}
#endif

}  // namespace

void Rlist_Copy_Counted(TReference* to, const TReference* refs, int32_t n, int32_t add, const TReference& before,
                        int32_t& documents_out, int32_t& hits_out) {
  int32_t documents = documents_out, hits = hits_out, last_document = before.document;
  // A hit starts unless the reference is the paragraph's next word after the
  // last one: (paragraph, word - 1) of the last, as one number. A last word
  // of 0 has no word before it.
  int64_t joins = int64_t{before.paragraph} + ((int64_t{before.word} - 1) << 16);
  const uint32_t plus = static_cast<uint32_t>(add);
  int32_t k = 0;
#if defined(__SSE2__)
  {
    // Four references a step: each beside the one before it, lane by lane.
    const __m128i low = _mm_set1_epi32(0xFFFF), one = _mm_set1_epi32(1);
    const __m128i shift = _mm_set_epi32(0, add, 0, add);  // documents only
    uint32_t last_at = before.paragraph | (uint32_t{before.word} << 16);
#if defined(__x86_64__)
    if (Cpu_Has_Avx2()) k = CopyCountedAvx2(to, refs, n, add, last_document, last_at, documents, hits);
#endif
    __m128i before_doc = _mm_cvtsi32_si128(last_document);
    __m128i before_at = _mm_cvtsi32_si128(static_cast<int32_t>(last_at));
    for (; k + 4 <= n; k += 4) {
      const __m128i v0 = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(refs + k)), shift);
      const __m128i v1 = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(refs + k + 2)), shift);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), v0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k + 2), v1);
      const __m128i a = _mm_shuffle_epi32(v0, _MM_SHUFFLE(3, 1, 2, 0));  // d0 d1 at0 at1
      const __m128i b = _mm_shuffle_epi32(v1, _MM_SHUFFLE(3, 1, 2, 0));  // d2 d3 at2 at3
      const __m128i docs = _mm_unpacklo_epi64(a, b), at = _mm_unpackhi_epi64(a, b);
      const __m128i prev_docs = _mm_or_si128(_mm_slli_si128(docs, 4), before_doc);
      const __m128i prev_at = _mm_or_si128(_mm_slli_si128(at, 4), before_at);
      before_doc = _mm_srli_si128(docs, 12);
      before_at = _mm_srli_si128(at, 12);
      const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(docs, prev_docs)));
      documents += Lanes_Clear(same);
      const __m128i joined =
          _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(at, low), _mm_and_si128(prev_at, low)),
                        _mm_cmpeq_epi32(_mm_add_epi32(_mm_srli_epi32(at, 16), one), _mm_srli_epi32(prev_at, 16)));
      hits += Lanes_Clear(_mm_movemask_ps(_mm_castsi128_ps(joined)));
    }
    last_document = _mm_cvtsi128_si32(before_doc);
    const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(before_at));
    joins = int64_t{last & 0xFFFF} + ((int64_t{last >> 16} - 1) << 16);
  }
#endif
  for (; k < n; ++k) {
    TReference r = refs[k];
    r.document = static_cast<int32_t>(static_cast<uint32_t>(r.document) + plus);
    to[k] = r;
    documents += r.document != last_document;
    last_document = r.document;
    const int64_t at = int64_t{r.paragraph} + (int64_t{r.word} << 16);
    hits += at != joins;
    joins = at - 65536;
  }
  documents_out = documents;
  hits_out = hits;
}

namespace {

// Copies refs[0..n) to `to` and counts them on into the header, as n appends.
void CopyCounted(TRlist& list, TReference* to, const TReference* refs, int32_t n) {
  const TReference before{list.last_document, list.last_paragraph, list.last_word};
  Rlist_Copy_Counted(to, refs, n, 0, before, list.documents, list.hits);
  if (n > 0) {
    list.last_document = to[n - 1].document;
    list.last_paragraph = to[n - 1].paragraph;
    list.last_word = to[n - 1].word;
  }
  list.count += n;
}

}  // namespace

int32_t Rlist_Append_Run(TRlist& list, const TReference* refs, int32_t n) {
  if (n <= 0) return 0;
  if (Rlist_Is_Freed(list)) Rlist_Init(list);
  // Where one append at a time would stop, and with which error: the curfew
  // is looked at before the count's ceiling.
  int64_t take = n;
  const char* stop = nullptr;
  const int32_t curfew = State<RlistSettings>().curfew;
  if (curfew > 0 && int64_t{curfew} - list.count < take) {
    take = std::max<int64_t>(0, int64_t{curfew} - list.count);
    stop = kCurfewText;
  }
  if (int64_t{kRlistMaxRefs} - list.count < take) {
    take = int64_t{kRlistMaxRefs} - list.count;
    stop = "Too many references for one list";
  }
  int32_t done = 0;
  while (done < take) {
    Rlist_Page_For_Append(list, list.count + 1);
    const int32_t fit = static_cast<int32_t>(
        std::min<int64_t>(take - done, int64_t{list.capacity} * kRlistRefsPerPage - list.count));
    CopyCounted(list, list.page_address + (list.count - list.page_base), refs + done, fit);
    done += fit;
  }
  if (done < n && stop) Err_Raise(kErrNotice, stop);
  return done;
}

bool Rlist_Append_Entry(TRlist& list, const TReference& ref) {
  // A list edited from outside no longer matches the span ends it may carry.
  list.same_document = 0;
  Rlist_Drop_Span_Ends(list);
  return AppendCounted(list, ref);
}

void Rlist_Swap(TRlist& a, TRlist& b) {
  if (&a == &b) return;
  TRlist t = a;
  a = b;
  b = t;
}

void Rlist_Append_List(const TRlist& src, TRlist& dst) {
  const int32_t n = src.count;
  std::vector<TReference> copy;
  const TReference* from = Rlist_Data(src);
  if (&src == &dst && n > 0) {  // appending a list to itself moves its pages
    copy.assign(from, from + n);
    from = copy.data();
  }
  const uint16_t terms = src.terms;
  Rlist_Begin_Append(dst);
  // Appending to the end of a "..." result would leave documents without span ends.
  dst.same_document = 0;
  Rlist_Drop_Span_Ends(dst);
  RlistPacer pace;
  for (int32_t i = 0; i < n; ++i) {
    if (!Rlist_Append(dst, from[i])) break;
    if (pace.Stop()) break;
  }
  dst.terms = static_cast<uint16_t>(dst.terms + terms);
  Rlist_End_Append(dst);
}

void Rlist_Busy_Ping() { Msg_Send_Busy(); }

ScopedRlist::~ScopedRlist() {
  try {
    Rlist_Free(list_);
  } catch (...) {
    // Freeing a block this list took cannot fail; nothing may escape a destructor.
  }
}

}  // namespace kelm
