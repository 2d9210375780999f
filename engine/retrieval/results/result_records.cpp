#include "engine/retrieval/results/result_records.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#endif

#include "engine/core/audit_log.h"
#include "engine/core/cpu_features.h"
#include "engine/core/error.h"
#include "engine/core/strings/lane_mask.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/core/config/option_keywords.h"
#include "engine/core/files/path_forms.h"
#include "engine/index/database/database.h"
#include "engine/index/chains/chain_decode.h"
#include "engine/input/doc_paths.h"
#include "engine/input/doc_slots.h"
#include "engine/input/reader_state.h"
#include "engine/lists/list_threads.h"
#include "engine/retrieval/results/current_list.h"
#include "engine/retrieval/results/result_records_store.h"
#include "engine/retrieval/results/result_seams.h"
#include "platform/byte_order.h"

namespace kelm {

namespace {

constexpr int32_t kDetailPingEvery = 512;
constexpr TDocumentFormat kFmtSqlRecord = 45;

// A text into a blank-padded field without a terminator.
void Put_Field(uint8_t* field, size_t width, std::string_view s) {
  const size_t n = std::min(width, s.size());
  if (n > 0) std::memcpy(field, s.data(), n);
}

// Details of this many records or more are read on the worker threads.
constexpr int32_t kManyMin = 2048, kManyBatch = 8192;
// A host that has walked this many records in list order has the records
// after them made and their details read in batches (2048, then twice as many
// each time up to kManyBatch): it is walking the whole list. Fewer, and it may
// be showing a page of them.
constexpr int32_t kWalkAheadAfter = 512;

void Clear_Read_Ahead(ResultStoreState& s) {
  s.walk_streak = 0;
  s.walk_batch = 0;
  s.ahead.clear();
  s.ahead.shrink_to_fit();
  s.ahead_low = 0;
  s.ahead_refused = false;
  s.ahead_last = 0;
}

bool Same_Ref(const TReference& a, const TReference& b) {
  return a.document == b.document && a.paragraph == b.paragraph && a.word == b.word;
}

// Whether the memo describes the list as it is now.
bool Memo_Fits(const SpacingMemo& m, const TRlist& list) {
  if (m.list != &list || Rlist_Is_Freed(list) || list.count <= 0) return false;
  if (m.page_block != list.page_block || m.count != list.count || m.documents != list.documents ||
      m.hits != list.hits)
    return false;
  const TReference* refs = Rlist_Data(list);
  return Same_Ref(m.first, refs[0]) && Same_Ref(m.last, refs[list.count - 1]);
}

// A run of document records read in one transfer skips fewer than this many
// unwanted records between two wanted ones: in a sparse result a run of
// kDbDocRunMax records read for two or three of them costs more than reading
// those alone.
constexpr int32_t kRunGap = 4;

// The lowest (descending) or highest (ascending) document among the records
// that follow r in list order, at most kDbDocRunMax numbers away from r's and
// each within kRunGap of the one before.
int32_t Run_End(const TResultRecord& r, bool ascending) {
  const TRlist& list = CurrentRlist();
  if (Rlist_Is_Freed(list) || r.first_reference < 1 || r.last_reference > list.count ||
      r.first_reference > r.last_reference)
    return r.document;
  int32_t end = r.document;
  // The spacing pass's groups are the list's documents in order: one step a
  // document instead of one a reference.
  const SpacingMemo& m = Res_State().spacing;
  if (Memo_Fits(m, list)) {
    const auto at = std::lower_bound(
        m.groups.begin(), m.groups.end(), r.first_reference,
        [](const SpacingMemo::Group& g, int32_t first) { return g.first_reference < first; });
    if (at != m.groups.end() && at->first_reference == r.first_reference) {
      if (!ascending) {
        for (auto g = at + 1; g != m.groups.end(); ++g) {
          const int32_t d = g->document;
          if (d == end) continue;
          if (d > end || r.document - d >= kDbDocRunMax || end - d > kRunGap) break;
          end = d;
        }
      } else {
        for (auto g = at; g != m.groups.begin();) {
          const int32_t d = (--g)->document;
          if (d == end) continue;
          if (d < end || d - r.document >= kDbDocRunMax || d - end > kRunGap) break;
          end = d;
        }
      }
      return end;
    }
  }
  const TReference* refs = Rlist_Data(list);
  if (!ascending) {
    for (int32_t i = r.last_reference + 1; i <= list.count; ++i) {
      const int32_t d = refs[i - 1].document;
      if (d == end) continue;
      if (d > end || r.document - d >= kDbDocRunMax || end - d > kRunGap) break;
      end = d;
    }
  } else {
    for (int32_t i = r.first_reference - 1; i >= 1; --i) {
      const int32_t d = refs[i - 1].document;
      if (d == end) continue;
      if (d < end || d - r.document >= kDbDocRunMax || d - end > kRunGap) break;
      end = d;
    }
  }
  return end;
}

// r's document record, in the read-ahead or else read into `doc`. A host
// walks the result in list order (a sort asks in the opposite one), so the
// records of the neighbouring documents are read in the same transfer: one
// read per run of close documents, not per record.
const TDocumentRecord& Read_Details_Record(TDocumentRecord& doc, const TResultRecord& r) {
  ResultStoreState& s = Res_State();
  const uint32_t generation = Db_Doc_Record_Generation();
  if (s.ahead_generation != generation) {
    Clear_Read_Ahead(s);
    s.ahead_generation = generation;
  }
  const int32_t n = static_cast<int32_t>(s.ahead.size());
  const bool ascending = s.ahead_last > 0 && r.document > s.ahead_last;
  s.ahead_last = r.document;
  if (n > 0 && r.document >= s.ahead_low && r.document - s.ahead_low < n)
    return s.ahead[static_cast<size_t>(r.document - s.ahead_low)];
  if (!s.ahead_refused && r.document > 0) {
    const int32_t end = Run_End(r, ascending);
    const int32_t low = std::min(end, r.document);
    const int32_t count = std::max(end, r.document) - low + 1;
    if (count > 1) {
      s.ahead.resize(static_cast<size_t>(count));
      if (Res_Read_Doc_Run(low, count, s.ahead.data())) {
        s.ahead_low = low;
        return s.ahead[static_cast<size_t>(r.document - low)];
      }
      // Read singly from here on: the failing record reports its own error.
      Clear_Read_Ahead(s);
      s.ahead_refused = true;
    }
  }
  Res_Read_Doc_Record(doc, r.document);
  return doc;
}

// Touches nothing but r, texts and the pool (which locks): worker threads call
// it for records of their own.
void Load_Details_From(TResultRecord& r, const TDocumentRecord& doc, ResultTexts& texts, TextBlockPool& pool) {
  r.path = texts.Keep(doc.NameView(), &pool);
  // The shown form is made here, on the thread that has the name in its cache:
  // a walk then reads a short text instead of the whole stored name.
  ShortString shown;
  r.shown_ready = 0;
  if (r.path.find('[') == std::string_view::npos && r.path.find('(') == std::string_view::npos) {
    r.shown = r.path;
    r.shown_ready = 1;
  } else if (Doc_Shown_Name_Plain(r.path, shown)) {
    // Mostly the stored name's own beginning (a mail item's text before its
    // key): then that is shown, and no copy is kept.
    const std::string_view v = shown.view();
    r.shown = r.path.substr(0, v.size()) == v ? r.path.substr(0, v.size()) : texts.Keep(v, &pool);
    r.shown_ready = 1;
  }
  r.title = texts.Keep(doc.TitleView().substr(0, kResTitleMax), &pool);
  r.time_stamp = doc.TimeStamp();
  r.words = doc.WordsRead();
  r.format = doc.Format();
  r.bytes = doc.Bytes();
  r.date_indexed = doc.DateIndexed();
  r.first_date = doc.FirstDate();
  r.details_loaded = 1;
}

void Load_Details(TResultRecord& r) {
  ResultStoreState& s = Res_State();
  Load_Details_From(r, Read_Details_Record(s.read_one, r), s.texts, s.spare);
}

// The details of records first..last (1-based, all made) that lack them, their
// document records read on the worker threads, each stretch of them filled by
// the thread that read it. Where that cannot be done, or a read fails, what is
// left is read one by one as the records are asked for, which reports what a
// record's read reports.
void Load_Details_Many(int32_t first, int32_t last) {
  const int threads = Chain_Decode_Threads();
  if (last - first + 1 < kManyMin || threads < 2) return;
  ResultStoreState& s = Res_State();
  std::vector<int32_t> docs;
  std::vector<TResultRecord*> wanted;
  for (int32_t k = first; k <= last; ++k) {
    TResultRecord& r = s.records[static_cast<size_t>(k - 1)];
    if (r.details_loaded || r.document < 1) continue;
    docs.push_back(r.document);
    wanted.push_back(&r);
  }
  if (static_cast<int32_t>(docs.size()) < kManyMin) return;
  // Each stretch keeps its records' texts apart; the store takes their blocks.
  const int32_t parts = std::min<int32_t>(threads * 4, static_cast<int32_t>(docs.size()) / 512);
  std::vector<ResultTexts> texts(static_cast<size_t>(parts));
  Res_Read_Doc_Many(docs.data(), static_cast<int32_t>(docs.size()), parts,
                    [&](int32_t part, int32_t i, const TDocumentRecord& doc) {
                      Load_Details_From(*wanted[static_cast<size_t>(i)], doc, texts[static_cast<size_t>(part)], s.spare);
                    });
  for (ResultTexts& t : texts) s.texts.Adopt(t);
}

// The document the index configuration names as its front page, when it is
// indexed (0 otherwise); `name` receives the configured name.
int32_t Front_Page_Document(ShortString* name) {
  *name = Db_Settings().front_page;
  if (name->empty() || !Db_Is_Open()) return 0;
  return Browse_Find_Document_Number(name->view());
}

// Writes a NUL-terminated text of at most 255 characters.
void Put_Text(char* out, std::string_view s) {
  if (!out) return;
  const size_t n = std::min<size_t>(s.size(), ShortString::kMax);
  if (n > 0) std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

// The format code of the current document while a path is qualified under
// another one.
class ScopedFormat {
 public:
  explicit ScopedFormat(TDocumentFormat f) : saved_(Rdr().Format) { Rdr().Format = f; }
  ~ScopedFormat() { Rdr().Format = saved_; }
  ScopedFormat(const ScopedFormat&) = delete;
  ScopedFormat& operator=(const ScopedFormat&) = delete;

 private:
  TDocumentFormat saved_;
};

void Require_Document(int32_t document) {
  if (document <= 0) Err_Report(kErrFailure, "Invalid document number");
}

}  // namespace

ResultStoreState& Res_State() { return State<ResultStoreState>(); }

std::shared_ptr<char[]> TextBlockPool::Take() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      std::shared_ptr<char[]> block = std::move(spare_.back());
      spare_.pop_back();
      return block;
    }
  }
  return std::shared_ptr<char[]>(new char[kBlock]);
}

void TextBlockPool::Give(std::shared_ptr<char[]> block) {
  if (!block || block.use_count() != 1) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.size() < kKeepMax) spare_.push_back(std::move(block));
}

size_t TextBlockPool::Spare() {
  std::lock_guard<std::mutex> lock(mutex_);
  return spare_.size();
}

std::string_view ResultTexts::Keep(std::string_view text, TextBlockPool* pool) {
  if (text.empty()) return {};
  if (room_ - used_ < text.size()) {
    constexpr size_t kBlock = TextBlockPool::kBlock;
    room_ = std::max(kBlock, text.size());
    blocks_.push_back({pool && room_ == kBlock ? pool->Take() : std::shared_ptr<char[]>(new char[room_]), room_});
    used_ = 0;
  }
  char* at = blocks_.back().data.get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return std::string_view(at, text.size());
}

void ResultTexts::Adopt(ResultTexts& other) {
  // Before the block being filled, which stays the last.
  const auto at = blocks_.end() - (room_ > 0 && !blocks_.empty() ? 1 : 0);
  blocks_.insert(at, other.blocks_.begin(), other.blocks_.end());
  other.Clear();
}

void ResultTexts::Clear(TextBlockPool* pool) {
  if (pool)
    for (Block& b : blocks_)
      if (b.size == TextBlockPool::kBlock) pool->Give(std::move(b.data));
  blocks_.clear();
  blocks_.shrink_to_fit();
  used_ = room_ = 0;
}

std::string_view Res_Keep_Text(std::string_view text) {
  ResultStoreState& s = Res_State();
  return s.texts.Keep(text, &s.spare);
}

void Qry_Start_Result_Records() {
  ResultStoreState& s = Res_State();
  s.records.clear();
  s.records.shrink_to_fit();
  s.texts.Clear(&s.spare);
  s.cursor = 1;
  s.asked = 0;
  Clear_Read_Ahead(s);
  if (Def_Options().audit_results) {
    const TRlist& list = CurrentRlist();
    Audit_Log("RESULT\"," + std::to_string(list.count) + "," + std::to_string(list.terms) + "," +
              std::to_string(list.documents));
  }
}

void Res_Free_Records() {
  ResultStoreState& s = Res_State();
  s.records.clear();
  s.records.shrink_to_fit();
  s.texts.Clear(&s.spare);
  s.spacing = SpacingMemo{};
  s.cursor = 1;
  s.asked = 0;
  Clear_Read_Ahead(s);
}

void Res_Load_Details(int32_t first, int32_t last) { Load_Details_Many(first, last); }

namespace {
// A fresh current list starts a new store.
const bool kStartRecordsHookInstalled = (Rlist_Set_Start_Records_Hook(Qry_Start_Result_Records), true);
}  // namespace

int32_t Res_Materialised() {
  const ResultStoreState& s = Res_State();
  return std::min(static_cast<int32_t>(s.records.size()), s.asked);
}

int32_t Res_Document_Count() {
  const TRlist& list = CurrentRlist();
  return Rlist_Is_Freed(list) ? 0 : list.documents;
}

namespace {

#if defined(__x86_64__)
// GroupAt's four-lane step eight references at a time, while all eight are of
// the document: the same sums lane by lane. before_at: (paragraph | word << 16)
// of the reference before refs[k], then of the last one taken.
__attribute__((target("avx2,popcnt"))) int32_t SpacingRunAvx2(const TReference* refs, int32_t n, int32_t k,
                                                              int32_t document, uint32_t& before_at, int64_t& sum,
                                                              int32_t& hits) {
  const __m256i doc8 = _mm256_set1_epi32(document);
  const __m256i low = _mm256_set1_epi32(0xFFFF), fifty = _mm256_set1_epi32(50), one = _mm256_set1_epi32(1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);  // four documents, then their places
  const __m256i back = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);   // each lane the one before it
  __m256i before = _mm256_set1_epi32(static_cast<int32_t>(before_at));  // lane 0
  __m256i acc = zero;  // at most 6,553,500 a lane a step
  int steps = 0;
  alignas(32) uint32_t lanes[8];
  while (k + 8 <= n) {
    __builtin_prefetch(refs + k + 256);
    const __m256i v0 =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(refs + k)), split);
    const __m256i v1 =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(refs + k + 4)), split);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_permute2x128_si256(v0, v1, 0x20), doc8)) != -1) break;
    const __m256i cur = _mm256_permute2x128_si256(v0, v1, 0x31);
    const __m256i rotated = _mm256_permutevar8x32_epi32(cur, back);
    const __m256i prev = _mm256_blend_epi32(rotated, before, 1);
    before = rotated;
    const __m256i wo = _mm256_srli_epi32(cur, 16), pwo = _mm256_srli_epi32(prev, 16);
    const __m256i dp = _mm256_abs_epi32(_mm256_sub_epi32(_mm256_and_si256(cur, low), _mm256_and_si256(prev, low)));
    const __m256i near = _mm256_min_epi32(_mm256_abs_epi32(_mm256_sub_epi32(wo, pwo)), fifty);
    const __m256i far = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(dp, 6), _mm256_slli_epi32(dp, 5)),
                                         _mm256_slli_epi32(dp, 2));
    const __m256i same = _mm256_cmpeq_epi32(dp, zero);
    acc = _mm256_add_epi32(acc, _mm256_blendv_epi8(far, near, same));
    const __m256i joined = _mm256_and_si256(same, _mm256_cmpeq_epi32(_mm256_add_epi32(wo, one), pwo));
    hits += 8 - __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(joined))));
    k += 8;
    if (++steps == 256) {
      // A lane's sum is added out before it could pass 32 bits.
      _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
      for (const uint32_t lane : lanes) sum += lane;
      acc = zero;
      steps = 0;
    }
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
  for (const uint32_t lane : lanes) sum += lane;
  before_at = static_cast<uint32_t>(_mm256_cvtsi256_si32(before));
  return k;
}
#endif

// One document's group from refs[k] on (k advanced past it): the spacing is
// Rlist_Ref_Distance from each reference to the one before it, the first
// measured from paragraph 0, word 0 of its document.
inline TDocumentHitGroup GroupAt(const TReference* refs, int32_t n, int32_t& k) {
  TDocumentHitGroup g;
  g.document = refs[k].document;
  int32_t pp = 0, pw = 0;
  // (paragraph, word - 1) of the reference before, as one number: a reference
  // there continues its hit (the list runs backwards through the text, so one
  // word less in the same paragraph is the next word of a phrase). A word of
  // 0 has none before it.
  int64_t joins = -65536;
  int64_t sum = 0;
  int32_t hits = 0;
  const int32_t first = k;
#if defined(__SSE2__)
  {
    // Four references a step while all four are of the document, the same
    // sums lane by lane: (paragraph | word << 16) of each beside that of the
    // one before it.
    const __m128i doc4 = _mm_set1_epi32(g.document);
    const __m128i low = _mm_set1_epi32(0xFFFF), fifty = _mm_set1_epi32(50), one = _mm_set1_epi32(1);
    const __m128i zero = _mm_setzero_si128();
    uint32_t before_at = 0;
#if defined(__x86_64__)
    if (Cpu_Has_Avx2()) k = SpacingRunAvx2(refs, n, k, g.document, before_at, sum, hits);
#endif
    __m128i before = _mm_cvtsi32_si128(static_cast<int32_t>(before_at));  // lane 0: the reference before the four
    __m128i acc = zero;     // at most 6,553,500 a lane a step
    int steps = 0;
    auto flush = [&] {
      alignas(16) uint32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
      sum += int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
      acc = zero;
      steps = 0;
    };
    while (k + 4 <= n) {
      __builtin_prefetch(refs + k + 256);  // a large list comes from memory, not the cache
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(refs + k));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(refs + k + 2));
      const __m128i a = _mm_shuffle_epi32(v0, _MM_SHUFFLE(3, 1, 2, 0));  // d0 d1 pw0 pw1
      const __m128i b = _mm_shuffle_epi32(v1, _MM_SHUFFLE(3, 1, 2, 0));  // d2 d3 pw2 pw3
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_unpacklo_epi64(a, b), doc4)) != 0xFFFF) break;
      const __m128i cur = _mm_unpackhi_epi64(a, b);
      const __m128i prev = _mm_or_si128(_mm_slli_si128(cur, 4), before);
      before = _mm_srli_si128(cur, 12);
      const __m128i pa = _mm_and_si128(cur, low), wo = _mm_srli_epi32(cur, 16);
      const __m128i ppa = _mm_and_si128(prev, low), pwo = _mm_srli_epi32(prev, 16);
      __m128i dp = _mm_sub_epi32(pa, ppa), dw = _mm_sub_epi32(wo, pwo);
      const __m128i sp = _mm_srai_epi32(dp, 31), sw = _mm_srai_epi32(dw, 31);
      dp = _mm_sub_epi32(_mm_xor_si128(dp, sp), sp);
      dw = _mm_sub_epi32(_mm_xor_si128(dw, sw), sw);
      const __m128i over = _mm_cmpgt_epi32(dw, fifty);
      const __m128i near = _mm_or_si128(_mm_andnot_si128(over, dw), _mm_and_si128(over, fifty));
      const __m128i far =
          _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(dp, 6), _mm_slli_epi32(dp, 5)), _mm_slli_epi32(dp, 2));
      const __m128i same = _mm_cmpeq_epi32(dp, zero);
      acc = _mm_add_epi32(acc, _mm_or_si128(_mm_and_si128(same, near), _mm_andnot_si128(same, far)));
      const __m128i joined = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_add_epi32(wo, one), pwo));
      hits += Lanes_Clear(_mm_movemask_ps(_mm_castsi128_ps(joined)));
      k += 4;
      if (++steps == 256) flush();
    }
    flush();
    const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(before));
    pp = static_cast<int32_t>(last & 0xFFFF);
    pw = static_cast<int32_t>(last >> 16);
    joins = int64_t{pp} + ((int64_t{pw} - 1) << 16);
  }
#endif
  for (; k < n && refs[k].document == g.document; ++k) {
    __builtin_prefetch(refs + k + 256);  // a large list comes from memory, not the cache
    const int32_t p = refs[k].paragraph, w = refs[k].word;
    const int32_t dp = p > pp ? p - pp : pp - p;
    const int32_t dw = w > pw ? w - pw : pw - w;
    const int32_t near = dw > 50 ? 50 : dw;
    // Rlist_Ref_Distance, without a branch on whether the paragraph changed.
    const int32_t far = -static_cast<int32_t>(dp != 0);
    sum += (dp * 100 & far) | (near & ~far);
    const int64_t at = int64_t{p} + (int64_t{w} << 16);
    hits += at != joins;
    joins = at - 65536;
    pp = p;
    pw = w;
  }
  g.hits = hits;
  g.references = k - first;
  g.average_spacing = static_cast<int32_t>(sum / g.references);
  return g;
}

}  // namespace

TDocumentHitGroup Res_Group_Document_Hits(const TRlist& list, int32_t& cursor) {
  if (cursor < 1 || cursor > list.count) return TDocumentHitGroup{};
  int32_t k = cursor - 1;
  const TDocumentHitGroup g = GroupAt(Rlist_Data(list), list.count, k);
  cursor = k + 1;
  return g;
}

void Res_Ensure_Spacing_Range(TRlist& list) {
  if (!Memo_Fits(Res_State().spacing, list)) Res_Compute_Spacing_Range(list);
}

// Lists this long are grouped on several threads.
constexpr int32_t kSpacingParallelReferences = 65536;

void Res_Compute_Spacing_Range(TRlist& list) {
  if (Rlist_Is_Freed(list) || list.count <= 0) return;
  SpacingMemo& m = Res_State().spacing;
  m.list = nullptr;
  m.groups.clear();
  int32_t largest = 0, smallest = 0;
  bool any = false;
  const TReference* refs = Rlist_Data(list);
  const int32_t n = list.count;
  RlistPacer pacer;
  // A group's spacing into the range, with the ping of its step.
  auto count_in = [&](int32_t spacing) {
    if (!any || spacing > largest) largest = spacing;
    if (!any || spacing < smallest) smallest = spacing;
    any = true;
    pacer.Stop();
  };
  m.groups.reserve(static_cast<size_t>(std::clamp(list.documents, 1, list.count)));
  const int threads = Chain_Decode_Threads();
  if (threads > 1 && n >= kSpacingParallelReferences) {
    // Parts that begin where a document does are grouped apart, as the pass
    // over the whole list groups them; the pings come after, one a group.
    const int32_t parts = threads * 4;
    std::vector<int32_t> cut(static_cast<size_t>(parts) + 1, n);
    cut[0] = 0;
    for (int32_t p = 1; p < parts; ++p) {
      int32_t c = std::max(cut[static_cast<size_t>(p) - 1], static_cast<int32_t>(int64_t{n} * p / parts));
      while (c > 0 && c < n && refs[c].document == refs[c - 1].document) ++c;
      cut[static_cast<size_t>(p)] = c;
    }
    std::vector<std::vector<SpacingMemo::Group>> grouped(static_cast<size_t>(parts));
    Rlist_Run_Parts(parts, threads, [&](int32_t p) {
      std::vector<SpacingMemo::Group>& out = grouped[static_cast<size_t>(p)];
      const int32_t end = cut[static_cast<size_t>(p) + 1];
      int32_t k = cut[static_cast<size_t>(p)];
      while (k < end) {
        const int32_t first = k + 1;
        const TDocumentHitGroup g = GroupAt(refs, end, k);
        out.push_back({first, g.references, g.document, g.hits, g.average_spacing});
      }
    });
    for (const std::vector<SpacingMemo::Group>& part : grouped) m.groups.insert(m.groups.end(), part.begin(), part.end());
    for (const SpacingMemo::Group& g : m.groups) count_in(g.average_spacing);
  } else {
    int32_t k = 0;
    while (k < n) {
      const int32_t first = k + 1;
      const TDocumentHitGroup g = GroupAt(refs, n, k);
      m.groups.push_back({first, g.references, g.document, g.hits, g.average_spacing});
      count_in(g.average_spacing);
    }
  }
  list.spacing_max = largest;
  list.spacing_min = smallest;
  m.list = &list;
  m.page_block = list.page_block;
  m.count = list.count;
  m.documents = list.documents;
  m.hits = list.hits;
  m.first = refs[0];
  m.last = refs[list.count - 1];
}

int32_t Res_Relevance(int32_t average, int32_t largest, int32_t smallest) {
  const double span = std::max<double>(1.0, static_cast<double>(largest) - smallest);
  const double r = 20.0 + static_cast<int64_t>(80.0 * (static_cast<double>(largest) - average) / span);
  // A record made before the range was computed must not leave the scale.
  return static_cast<int32_t>(std::clamp(r, 20.0, 100.0));
}

namespace {

// Records m+1..make of a batch, each its group's of the spacing pass, made on the
// worker threads where the groups follow on from the cursor; false, with nothing
// made, where they do not or the batch is small.
bool Make_From_Groups(ResultStoreState& s, const TRlist& list, int32_t m, int32_t make) {
  const int threads = Chain_Decode_Threads();
  if (make - m < kManyMin || threads < 2 || static_cast<size_t>(make) > s.spacing.groups.size()) return false;
  const SpacingMemo::Group* groups = s.spacing.groups.data();
  int64_t at = s.cursor;
  for (int32_t k = m; k < make; ++k) {
    if (groups[k].first_reference != at || at > list.count || groups[k].references < 1) return false;
    at += groups[k].references;
  }
  const int32_t count = make - m, largest = list.spacing_max, smallest = list.spacing_min;
  s.records.resize(static_cast<size_t>(make));
  TResultRecord* records = s.records.data();
  const int32_t parts = std::min<int32_t>(threads * 4, count / 512);
  Rlist_Run_Parts(parts, threads, [&](int32_t part) {
    const int32_t end = m + static_cast<int32_t>(static_cast<int64_t>(count) * (part + 1) / parts);
    for (int32_t k = m + static_cast<int32_t>(static_cast<int64_t>(count) * part / parts); k < end; ++k) {
      const SpacingMemo::Group& g = groups[k];
      TResultRecord& r = records[k];
      r.first_reference = g.first_reference;
      r.references = g.references;
      r.last_reference = g.first_reference + g.references - 1;
      r.document = g.document;
      r.hits = g.hits;
      r.relevance = Res_Relevance(g.average_spacing, largest, smallest);
    }
  });
  s.cursor = static_cast<int32_t>(at);
  return true;
}

}  // namespace

const TResultRecord& Res_Get_Record(int32_t n, bool details) {
  static const TResultRecord kNone{};
  const int32_t count = Res_Document_Count();
  if (n < 1 || n > count) return kNone;
  ResultStoreState& s = Res_State();
  TRlist& list = CurrentRlist();
  const int32_t m = static_cast<int32_t>(s.records.size());
  s.asked = std::max(s.asked, n);
  if (n > m) {
    // Records are made one by one as a host walks the list. Room for all of
    // them is taken at once: nothing is moved as the walk goes on, and the
    // memory is touched only as far as the walk gets.
    if (static_cast<size_t>(n) > s.records.capacity())
      s.records.reserve(std::max(static_cast<size_t>(n), static_cast<size_t>(count)));
    // A walk in list order far enough along has the records after n made as
    // well, for their details to be read on the worker threads.
    int32_t make = n;
    if (n != m + 1) {
      s.walk_streak = 0;
    } else if (details && ++s.walk_streak >= kWalkAheadAfter && Chain_Decode_Threads() > 1) {
      const int32_t batch = std::max(kManyMin, s.walk_batch);
      make = std::min(count, n + batch - 1);
      s.walk_batch = std::min(kManyBatch, batch * 2);
    }
    // The spacing pass grouped this list already: its groups are the records'.
    const bool memo = Memo_Fits(s.spacing, list);
    const bool made = memo && Make_From_Groups(s, list, m, make);
    for (int32_t k = m + 1; !made && k <= make; ++k) {
      if (s.cursor > list.count) {  // a header that overstates its documents
        if (k <= n) return kNone;
        break;
      }
      TResultRecord r;
      r.first_reference = s.cursor;
      TDocumentHitGroup g;
      const size_t gi = static_cast<size_t>(k - 1);
      if (memo && gi < s.spacing.groups.size() && s.spacing.groups[gi].first_reference == s.cursor) {
        const SpacingMemo::Group& mg = s.spacing.groups[gi];
        g = TDocumentHitGroup{mg.references, mg.document, mg.average_spacing, mg.hits};
        s.cursor += mg.references;
      } else {
        g = Res_Group_Document_Hits(list, s.cursor);
      }
      r.references = g.references;
      r.last_reference = s.cursor - 1;
      r.document = g.document;
      r.hits = g.hits;
      r.relevance = Res_Relevance(g.average_spacing, list.spacing_max, list.spacing_min);
      s.records.push_back(r);
    }
    if (details) {
      Load_Details_Many(m + 1, static_cast<int32_t>(s.records.size()));
      for (int32_t k = n; k > m; --k) {
        TResultRecord& r = s.records[static_cast<size_t>(k - 1)];
        if (!r.details_loaded) Load_Details(r);
        if (k % kDetailPingEvery == 0) Msg_Send_Busy();
        if (Err_Flag()) break;
      }
    }
  } else if (details && n % kDetailPingEvery == 0) {
    Msg_Send_Busy();  // as the walk pings where it reads one by one
  }
  TResultRecord& r = s.records[static_cast<size_t>(n - 1)];
  if (details && !r.details_loaded && !Err_Flag()) Load_Details(r);
  return r;
}

void Res_Store_Record(int32_t n, const TResultRecord& record) {
  ResultStoreState& s = Res_State();
  if (n < 1 || n > static_cast<int32_t>(s.records.size())) return;
  s.records[static_cast<size_t>(n - 1)] = record;
}

int32_t Res_Nth_Document(int32_t n) {
  if (n < 1 || n > Res_Document_Count()) return 0;
  ResultStoreState& s = Res_State();
  const int32_t m = static_cast<int32_t>(s.records.size());
  if (n <= m) return s.records[static_cast<size_t>(n - 1)].document;
  // Count changes of document along the list from the cursor, without
  // building records.
  const TRlist& list = CurrentRlist();
  const TReference* refs = Rlist_Data(list);
  int32_t k = m;
  int32_t last = 0;
  for (int32_t i = s.cursor; i <= list.count; ++i) {
    const int32_t d = refs[i - 1].document;
    if (d != last) {
      last = d;
      if (++k == n) return d;
    }
  }
  return 0;
}

// ---- Exports ----

namespace {

// A host walking the list shows the records after this one next: their texts,
// written by the threads that read them (or, after a sort, anywhere in the
// store), are brought into the cache while this one is shown.
constexpr int32_t kTextsAhead = 4;

void Prefetch_Texts(int32_t n) {
  const ResultStoreState& s = Res_State();
  if (n < 1 || n > static_cast<int32_t>(s.records.size())) return;
  const TResultRecord& r = s.records[static_cast<size_t>(n - 1)];
  if (!r.details_loaded) return;
  const std::string_view name = r.shown_ready ? r.shown : r.path;
  for (size_t at = 0; at < name.size(); at += 64) __builtin_prefetch(name.data() + at);
  for (size_t at = 0; at < r.title.size(); at += 64) __builtin_prefetch(r.title.data() + at);
}

}  // namespace

void Res_Api_Get_Document_Record(int32_t n, void* summary_out) {
  if (!summary_out) return;
  // The caller's summary is written only once what it shows is had: a fatal
  // error on the way leaves it as it was.
  uint8_t* const s = static_cast<uint8_t*>(summary_out);
  if (n == 0) {
    ShortString name;
    const int32_t doc = Front_Page_Document(&name);
    if (doc > 0) {
      TDocumentRecord r;
      Res_Read_Doc_Record(r, doc);
      std::memset(s, ' ', kSummarySize);
      Put_Field(s + kSummaryLocation, 255, r.Name().view());
      Put_Field(s + kSummaryTitle, kResTitleMax, r.Title().view());
    } else {
      std::memset(s, ' ', kSummarySize);
      Put_Field(s + kSummaryLocation, 255, name.view());
    }
  } else {
    const TResultRecord& r = Res_Get_Record(n, true);
    Prefetch_Texts(n + kTextsAhead);
    // A member's display name is made before anything is written.
    ShortString location;
    const bool plain = r.shown_ready || (r.path.find('[') == std::string_view::npos &&
                                         r.path.find('(') == std::string_view::npos);
    if (!plain) location = Path_Member_Oem_To_Ansi(Doc_Display_Name(r.path).view());
    if (r.title.empty() && !r.path.empty()) {
      // The record keeps the path as its title from here on.
      TResultRecord& kept = Res_State().records[static_cast<size_t>(n - 1)];
      kept.title = kept.path.substr(0, kResTitleMax);
    }
    std::memset(s, ' ', kSummarySize);
    StoreLe32(s + kSummaryDocument, r.document);
    StoreLe32(s + kSummaryWords, r.words);
    StoreLe32(s + kSummaryReferences, r.references);
    StoreLe32(s + kSummaryHits, r.hits);
    StoreLe32(s + kSummaryRelevance, r.relevance);
    // The shown form made with the details, where it was; else a path without
    // a bracket or a parenthesis is shown as it is stored.
    if (r.shown_ready) {
      Put_Field(s + kSummaryLocation, 255, r.shown);
    } else if (plain) {
      Put_Field(s + kSummaryLocation, 255, r.path);
    } else {
      Put_Field(s + kSummaryLocation, 255, location.view());
    }
    Put_Field(s + kSummaryTitle, kResTitleMax, r.title);
  }
}

int16_t Res_Api_Get_Document_Type(int32_t n) {
  const TResultRecord& r = Res_Get_Record(n, false);
  Require_Document(r.document);
  if (Err_Flag()) return 0;
  TDocumentRecord doc;
  Res_Read_Doc_Record(doc, r.document);
  return Err_Flag() ? 0 : doc.Format();
}

void Res_Api_Get_Hit_Pointer(int32_t index, void* reference_out) {
  if (!reference_out) return;
  TReference ref{0, 0, 0};
  const TRlist& list = CurrentRlist();
  if (!Rlist_Is_Freed(list) && index >= 1 && index <= list.count) {
    ref = Rlist_Entry(list, index);
  } else {
    Err_Report(kErrFailure, "Invalid hit number");
  }
  std::memcpy(reference_out, &ref, sizeof ref);
}

void Res_Api_Remove_Document_Record(int32_t n) {
  const int32_t count = Res_Document_Count();
  if (count < 2) return;
  if (n < 1 || n > count) {
    Err_Report(kErrFailure, "Invalid document number");
    return;
  }
  Res_Get_Record(count, false);  // every record exists from here on
  ResultStoreState& s = Res_State();
  if (static_cast<int32_t>(s.records.size()) != count) return;
  const TResultRecord gone = s.records[static_cast<size_t>(n - 1)];
  const int32_t k = gone.references;
  const int32_t f = gone.first_reference;
  s.records.erase(s.records.begin() + (n - 1));
  for (TResultRecord& r : s.records) {
    if (r.first_reference >= f) {
      r.first_reference -= k;
      r.last_reference -= k;
    }
  }
  TRlist& list = CurrentRlist();
  TReference* refs = Rlist_Data(list);
  std::memmove(refs + (f - 1), refs + (f - 1 + k),
               static_cast<size_t>(list.count - (f - 1 + k)) * sizeof(TReference));
  list.count -= k;
  list.documents -= 1;
  list.hits -= gone.hits;
  s.cursor -= k;
}

void Res_Api_Get_Base_Dir(int32_t n, char* folder_out) {
  Doc_Slot_Switch(1);
  int32_t doc = 0;
  if (n == 0) {
    ShortString name;
    doc = Front_Page_Document(&name);
  } else {
    doc = Res_Get_Record(n, false).document;
  }
  TDocumentFormat format = 0;
  if (doc > 0) {
    TDocumentRecord r;
    Res_Read_Doc_Record(r, doc);
    if (Err_Flag()) return;
    format = r.Format();
    Rdr().Format = format;
    Rdr().DocumentPath = Doc_Qualify_Path(r.Name());
    Res_Set_Current_Document_Record(r);  // qualified under its format, as above
  }
  Put_Text(folder_out, format == kFmtExternal || format == kFmtSqlRecord ? std::string_view() : Db_Folder().view());
}

void Res_Api_Get_Document_Id(int32_t n, char* folder_out, int32_t* number_out) {
  const int32_t doc = Res_Nth_Document(n);
  if (doc <= 0) {
    Err_Report(kErrFailure, "Invalid document number");
    return;
  }
  ShortString folder = Db_Folder();
  int32_t number = doc;
  if (Db_Link_Count() > 0) {
    const int16_t link = Db_Link_Of_Doc(doc);
    if (link > 0) {
      folder = Db_Link(link).folder;
      number = doc - Db_Link(link).base;
    }
  }
  Put_Text(folder_out, folder.view());
  if (number_out) *number_out = number;
}

void Res_Api_Get_Fully_Qualified_FileName(int32_t n, char* path_out) {
  if (n <= 0) return;
  const int32_t doc = Res_Get_Record(n, false).document;
  if (doc <= 0) return;
  Doc_Slot_Switch(1);
  TDocumentRecord r;
  Res_Read_Doc_Record(r, doc);
  if (Err_Flag()) return;
  ShortString path = r.Name();
  {
    ScopedFormat under(r.Format());
    if (!Doc_Is_Url(path)) path = Doc_Qualify_Path(path);
  }
  Put_Text(path_out, Path_Member_Oem_To_Ansi(path.view()).view());
}

void Res_Api_Get_Long_FileName(int32_t n, char* path_out) {
  ShortString name;
  TDocumentFormat format = Rdr().Format;
  if (n == 0) {
    const int32_t doc = Front_Page_Document(&name);
    if (doc > 0) {
      TDocumentRecord r;
      Res_Read_Doc_Record(r, doc);
      if (Err_Flag()) return;
      name = r.Name();
      format = r.Format();
    }
  } else {
    const TResultRecord& r = Res_Get_Record(n, true);
    if (Err_Flag()) return;
    if (r.document <= 0) {
      Put_Text(path_out, {});
      return;
    }
    name = Doc_Display_Name(r.path);
    format = r.format;
  }
  if (Doc_Is_Url(name)) {
    Put_Text(path_out, name.view());
    return;
  }
  ShortString result;
  {
    ScopedFormat under(format);
    const size_t k = static_cast<size_t>(std::count(name.view().begin(), name.view().end(), '\\'));
    const bool drive = name.size() >= 2 && name[1] == ':';
    const ShortString qualified = Doc_Qualify_Path(name);
    result = qualified;
    if (!(drive && qualified.view().starts_with("\\\\"))) {
      // Keep as many folder levels as the stored name has, so that a relative
      // name stays relative.
      std::string_view q = qualified.view();
      size_t seen = 0;
      for (size_t i = q.size(); i-- > 0;) {
        if (q[i] == '\\' && ++seen == k + 1) {
          result = q.substr(i + 1);
          break;
        }
      }
    }
    result = Path_Member_Oem_To_Ansi(result.view());
  }
  Put_Text(path_out, result.view());
}

int32_t Res_Api_Lookup_Document_By_Name(std::string_view name) {
  if (!Db_Is_Open()) return 0;
  return Browse_Find_Document_Number(name);
}

}  // namespace kelm
