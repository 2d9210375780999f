#include "engine/retrieval/query/term_eval.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/core/paged_memory.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/doc_bitmap.h"
#include "engine/index/chains/chain_decode.h"
#include "engine/index/chains/chain_reader.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/database/ocr_dictionary.h"
#include "engine/input/line_layer.h"
#include "engine/lists/list_fill.h"
#include "engine/lists/list_merge.h"
#include "engine/lists/list_union.h"
#include "engine/retrieval/query/find_state.h"
#include "engine/retrieval/query/finds_index.h"
#include "engine/retrieval/query/result_filters.h"
#include "engine/retrieval/query/synonym_rings.h"
#include "engine/text/query_tokenizer.h"
#include "engine/text/stemmer.h"

namespace kelm {

const char* const kQryPrefixes[kQryPrefixCount] = {
    "",    "ANTI", "BE",   "CONTRA", "DE",  "DIS",  "EN",    "EX",    "EXTRA", "HYPER",
    "IL",  "IM",   "IN",   "INTER",  "IR",  "MAL",  "META",  "MIS",   "NON",   "OUT",
    "POST", "PRE", "PRO",  "RE",     "SUB", "SUPER", "TRANS", "UN",   "UNDER", "UNI"};

namespace {

constexpr char kNumberUpper[] = "#9999999999.999";
constexpr char kNumberLower[] = "#-000000000.001";

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

ShortString ToKey(std::string_view word) {
  ShortString k(word);
  Line_Word_To_Key(k, kKeyMax);
  return k;
}

// Term reporting. A "#" normal form is shown in its display form.
void LogTerm(std::string_view text) {
  if (!text.empty() && text[0] == '#')
    Termlist_Add_Term(Qry_Number_Bound(text).view());
  else
    Termlist_Add_Term(text);
}
void LogTermCount(std::string_view text, int32_t count) {
  LogTerm(text);
  Termlist_Set_Count(count);
}

// The filters of the chain walk. Document decisions are cached: a chain
// gives each document's references one after another.
struct WalkFilter {
  int32_t base = 0;
  int32_t local_limit = 0;  // 0: none
  bool subfind = false;
  int16_t label_word = 0;
  int32_t field_paragraph = 0;
  bool option = false;
  bool evaluation = false;
  int32_t last_doc = -1;
  bool last_ok = true;

  WalkFilter() {
    const QryTermState& st = Qry_Term_State();
    base = Qry_Link_Base();
    local_limit = st.link_limit;
    subfind = Zud_Sub_Find_Active();
    label_word = st.label_word;
    field_paragraph = st.field_paragraph;
    option = Dfilter_Option().active != 0;
    evaluation = Dfilter_Evaluation().active != 0;
  }
  bool DocumentLevel() const { return subfind || option || evaluation; }
  bool PerReference() const { return label_word != 0 || field_paragraph != 0 || local_limit != 0; }
  bool DocOk(int32_t doc) {
    if (doc == last_doc) return last_ok;
    last_doc = doc;
    last_ok = true;
    if (subfind && !Zud_Sub_Find_Admits(doc)) last_ok = false;
    if (last_ok && option && !Dfilter_Match_Document(doc, Dfilter_Option())) last_ok = false;
    if (last_ok && evaluation && !Dfilter_Match_Document(doc, Dfilter_Evaluation())) {
      last_ok = false;
      Dfilter_Find_State().document_filter_removed = true;
    }
    return last_ok;
  }
};

// Walks one chain through the filters; emit(ref) false stops. Returns false
// when the walk was stopped (abort, curfew or emit).
template <class Emit>
bool WalkChain(int32_t head, Emit&& emit) {
  WalkFilter f;
  ChainReader reader;
  reader.Open(head);
  TReference r;
  RlistPacer pace;
  const bool per_ref = f.PerReference();
  const bool per_doc = f.DocumentLevel();
  if (!per_ref && !per_doc) {
    // The common case: no filter; nothing but the decode and the append.
    while (reader.Next(r)) {
      r.document += f.base;
      if (!emit(r)) return false;
      if (pace.Stop()) return false;
    }
    return !Err_Flag();
  }
  while (reader.Next(r)) {
    if (pace.Stop()) return false;
    if (f.local_limit != 0 && r.document > f.local_limit) continue;
    if (f.label_word != 0 && r.word != static_cast<uint16_t>(f.label_word)) continue;
    if (f.field_paragraph != 0 && int32_t{r.paragraph} != f.field_paragraph) continue;
    r.document += f.base;
    if (per_doc && !f.DocOk(r.document)) continue;
    if (!emit(r)) return false;
  }
  return !Err_Flag();
}

// The walk of AppendChain, in runs: the references of a run are decoded, then
// appended at once. Runs end where the walk's busy ping falls, one past the
// curfew and after a block read that raised the flag, so every ping, error
// and stop comes after the same references as in a walk one at a time.
// `flagged`: the flag was up when the walk began. Over a copy whose source
// failed to give a block, the flag that failure raised stands for the error
// this walk comes to there.
// With `within`, a run keeps only its references among those keys; returns
// the references the walk read (what it would have appended without it).
int32_t AppendRuns(ChainReader& reader, TRlist& list, int32_t base, bool flagged, const ChainCopy* copy,
                   const QryPhraseWithin* within = nullptr) {
  constexpr int32_t kRun = kRlistPingSteps;  // a run ends where the pacer pings
  const int32_t curfew = Rlist_Curfew();
  auto raised = [&] { return Err_Flag() && !(copy && copy->Failure_Ahead()); };
  TReference run[kRun];
  uint32_t steps = 0;
  std::optional<QryWithinCursor> cursor;
  if (within) cursor.emplace(*within);
  for (;;) {
    int32_t want = flagged ? 1 : kRun - static_cast<int32_t>(steps % kRun);
    if (curfew > 0) want = std::min<int64_t>(want, std::max<int64_t>(1, int64_t{curfew} - list.count + 1));
    int32_t got = 0;
    bool ended = false;
    while (got < want) {
      got += reader.Next_Run(run + got, want - got);
      if (got >= want) break;
      // Fewer than asked: the chain ended, or the last one loaded a block.
      if (reader.Ended()) {
        ended = true;
        break;
      }
      if (raised()) break;
    }
    if (base != 0)
      for (int32_t k = 0; k < got; ++k) run[k].document += base;
    const int32_t keep = cursor ? cursor->Filter(run, got, 0, run) : got;
    if (Rlist_Append_Run(list, run, keep) < keep) return static_cast<int32_t>(steps);
    steps += static_cast<uint32_t>(got);
    if (got > 0 && steps % kRun == 0) Rlist_Busy_Ping();
    if (ended || raised()) return static_cast<int32_t>(steps);
  }
}

// A chain decoded on several threads into the list: in the same runs, with
// the same pings and stops as AppendRuns over a sound chain.
void AppendDecoded(const ChainRefs& refs, TRlist& list) {
  constexpr uint32_t kRun = kRlistPingSteps;
  uint32_t steps = 0;
  for (const ChainSegment& s : refs.segments) {
    const TReference* r = refs.data + s.offset;
    int32_t at = 0;
    while (at < s.count) {
      const int32_t take = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(s.count - at), kRun - steps % kRun));
      if (Rlist_Append_Run(list, r + at, take) < take) return;
      at += take;
      steps += static_cast<uint32_t>(take);
      if (steps % kRun == 0) Rlist_Busy_Ping();
      if (Err_Flag()) return;
    }
  }
}

// The list filled by the decode's threads (where it needs no growth and
// meets no curfew), counted in on the caller's thread with the pings and stops
// of AppendDecoded.
class ListSink final : public ChainDecodeSink {
 public:
  explicit ListSink(TRlist& list) : fill_(list) {}
  TReference* Room(int64_t expected, int64_t& room) override { return fill_.Room(expected, room); }
  bool Begin(int64_t total) override { return taken_ = fill_.Begin(total); }
  void Put(int64_t at, const TReference* refs, int32_t n, int32_t add, const TReference* before) override {
    fill_.Put(at, refs, n, add, before);
  }
  bool Taken() const { return taken_; }
  void Finish() { fill_.Finish(); }

 private:
  RlistFill fill_;
  bool taken_ = false;
};

// A sound chain decoded on several threads, only its references among a
// phrase neighbour's keys kept: each block's are picked out on the thread that
// sets its documents, then put in the list in the chain's order on the
// caller's thread, with the pings of AppendDecoded.
class WithinSink final : public ChainDecodeSink {
 public:
  // `buffer`: where the chain is decoded (its blocks side by side, as in a
  // list), the decode's own left unused.
  WithinSink(const QryPhraseWithin& within, ChainRefBuffer& buffer) : within_(within), buffer_(buffer) {}
  TReference* Room(int64_t expected, int64_t& room) override {
    room = 0;
    if (expected <= 0) return nullptr;
    buffer_.Grow(static_cast<size_t>(expected), 0);
    // Written from start to end once, the blocks side by side.
    Vm_Advise_Huge_Pages(buffer_.refs.get(), buffer_.size * sizeof(TReference));
    room = expected;
    return buffer_.refs.get();
  }
  bool Begin(int64_t total) override {
    total_ = total;
    return true;
  }
  void Put(int64_t at, const TReference* refs, int32_t n, int32_t add, const TReference* before) override {
    (void)before;
    thread_local std::vector<TReference> scratch;
    if (scratch.size() < static_cast<size_t>(n)) scratch.resize(static_cast<size_t>(n));
    QryWithinCursor cursor(within_);
    const int32_t k = cursor.Filter(refs, n, add, scratch.data());
    if (k == 0) return;
    std::vector<TReference> kept(scratch.begin(), scratch.begin() + k);
    std::lock_guard<std::mutex> hold(mutex_);
    stretches_.emplace_back(at, std::move(kept));
  }
  // Into the list; returns the chain's references.
  int32_t Finish(TRlist& list) {
    std::sort(stretches_.begin(), stretches_.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [at, refs] : stretches_) {
      (void)at;
      const int32_t n = static_cast<int32_t>(refs.size());
      if (Rlist_Append_Run(list, refs.data(), n) < n || Err_Flag()) break;
    }
    for (int64_t steps = kRlistPingSteps; steps <= total_ && !Err_Flag(); steps += kRlistPingSteps) Rlist_Busy_Ping();
    return static_cast<int32_t>(std::min<int64_t>(total_, kRlistMaxRefs));
  }

 private:
  const QryPhraseWithin& within_;
  ChainRefBuffer& buffer_;
  std::mutex mutex_;
  std::vector<std::pair<int64_t, std::vector<TReference>>> stretches_;
  int64_t total_ = 0;
};

// Chains this long (by the word tree) are copied and, past kParallelBlocks
// blocks, decoded on several threads; a copy holds at most kCopyBlocks.
constexpr int32_t kParallelReferences = 32768;
constexpr int32_t kParallelBlocks = 64;
constexpr int32_t kCopyBlocks = 32768;

// WalkChain into a list; with `within` (no filter applies then) only the
// references among its keys, and `within->references` what was read.
void AppendChain(int32_t head, TRlist& list, int32_t references, QryPhraseWithin* within = nullptr) {
  WalkFilter f;
  if (f.PerReference() || f.DocumentLevel()) {
    WalkChain(head, [&](const TReference& r) { return Rlist_Append(list, r); });
    return;
  }
  // With the flag already up a walk stops after its first reference.
  const bool flagged = Err_Flag();
  const int threads = Chain_Decode_Threads();
  int32_t read = 0;
  if (!flagged && threads > 1 && references >= kParallelReferences && head > 0) {
    // The threads decode the blocks as they are copied. The word tree's count
    // is index data: no more than the chain file could hold is expected.
    const int64_t expected = std::min<int64_t>(references, Blk_File_Size('B') * 2 / 3 + 1);
    ChainCopy copy;
    ChainRefs refs;
    if (within) {
      WithinSink sink(*within, refs.buffer);
      if (Chain_Collect_Decode(copy, head, Chain_Store_Blocks(), kCopyBlocks, kParallelBlocks, expected, refs,
                               threads, f.base, &sink)) {
        within->references = sink.Finish(list);
        return;
      }
    } else {
      ListSink sink(list);
      if (Chain_Collect_Decode(copy, head, Chain_Store_Blocks(), kCopyBlocks, kParallelBlocks, expected, refs,
                               threads, f.base, &sink)) {
        if (sink.Taken())
          sink.Finish();
        else
          AppendDecoded(refs, list);
        return;
      }
    }
    // Short, damaged or not read whole: the walk one at a time, over the copy.
    ChainReader reader(copy);
    reader.Open(head);
    read = AppendRuns(reader, list, f.base, flagged, &copy, within);
  } else {
    ChainReader reader;
    reader.Open(head);
    read = AppendRuns(reader, list, f.base, flagged, nullptr, within);
  }
  if (within) within->references = read;
}

bool IsCommonHead(int32_t head, int32_t references) {
  const int32_t threshold = Engine_Settings().common_word_threshold;
  return head == kChainCommonWord || (threshold > 0 && threshold < references);
}

// A chain of at least this many references (by the word tree) is kept to a
// phrase neighbour's keys, where that neighbour holds a quarter as many
// references or fewer.
constexpr int32_t kWithinReferences = 32768;

// Highest first, each once.
void SortKeys(std::vector<int64_t>& keys) {
  std::sort(keys.begin(), keys.end(), std::greater<>());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

// Whether the walk of a chain of `references` into an empty `list` keeps to
// `within`'s keys; they are read from its list where wanted.
bool KeepsWithin(QryPhraseWithin* within, int32_t references, const TRlist& list) {
  if (!within || within->used || references < kWithinReferences || list.count != 0 || Rlist_Curfew() != 0)
    return false;
  const WalkFilter f;
  if (f.PerReference() || f.DocumentLevel()) return false;
  if (within->known) return true;
  const TRlist* from = within->from;
  if (!from || from->common || from->count <= 0 || from->count > references / 4) return false;
  const TReference* r = Rlist_Data(*from);
  if (!r) return false;
  // The phrase's merge pairs a reference with one of the group before it in
  // the same paragraph, the span of that group's words after the group's
  // last: for a list of lone references spanning one word, the next word's
  // position; else the paragraph.
  within->paragraphs = !(from->group_size <= 1 && from->phrase_span == 1);
  within->keys.clear();
  within->keys.reserve(static_cast<size_t>(from->count));
  for (int32_t k = 0; k < from->count; ++k) {
    TReference next = r[k];
    if (within->paragraphs) {
      within->keys.push_back(Ref_Para_Key(next));
    } else if (next.word < UINT16_MAX) {
      ++next.word;
      within->keys.push_back(Ref_Key(next));
    }
  }
  SortKeys(within->keys);
  within->known = true;
  return true;
}

// The chain walk into a list (see QryPhraseWithin for `within`).
void ReadOccurrences(int32_t head, int32_t references, TRlist& list, QryPhraseWithin* within = nullptr) {
  Rlist_Begin_Append(list);
  if (IsCommonHead(head, references)) {
    if (list.count == 0) list.common = 1;
  } else if (KeepsWithin(within, references, list)) {
    list.common = 0;
    ++list.terms;
    within->used = true;
    AppendChain(head, list, references, within);
  } else {
    list.common = 0;
    ++list.terms;
    // The word tree tells the chain's length: a long chain's list is sized
    // once (within what the chain file could hold, the count being index data).
    if (references > kRlistRefsPerPage * 16) {
      const int64_t bound = Blk_File_Size('B') * 2 / 3 + 1;
      Rlist_Reserve(list, static_cast<int32_t>(std::min<int64_t>(int64_t{list.count} + std::min<int64_t>(references, bound),
                                                                 kRlistMaxRefs)));
    }
    AppendChain(head, list, references);
  }
  Rlist_End_Append(list);
}

// The references of the matching keys of one expansion, chain by chain.
struct Collector {
  std::vector<TReference> pool;
  std::vector<std::pair<size_t, size_t>> segments;
  uint16_t terms = 0;
  bool any_common = false;
  int32_t matched = 0;
  bool stopped = false;
};

void CollectKey(std::string_view key, int32_t data, int32_t field, Collector& c) {
  const QryTermState& st = Qry_Term_State();
  ++c.matched;
  const bool common = IsCommonHead(data, field + 1);
  if (!(common && st.synonyms > 0)) LogTerm(key);
  if (common) {
    c.any_common = true;
    if (st.synonyms == 0) Termlist_Set_Count(0);
    return;
  }
  const size_t start = c.pool.size();
  // The field value tells the chain's length: one growth per key at most.
  const size_t need = start + static_cast<size_t>(field < 0 ? 0 : field) + 1;
  if (need > c.pool.capacity()) c.pool.reserve(std::max(need, c.pool.capacity() * 2));
  const int32_t curfew = Rlist_Curfew();
  bool ok = WalkChain(data, [&](const TReference& r) {
    // Past the curfew the merged list cannot be built: the merge reports it.
    if (curfew > 0 && static_cast<int64_t>(c.pool.size()) > curfew) return false;
    c.pool.push_back(r);
    return true;
  });
  if (!ok) c.stopped = true;
  c.segments.emplace_back(start, c.pool.size());
  ++c.terms;
  Termlist_Set_Count(static_cast<int32_t>(c.pool.size() - start));
}

// Merges the collected chains (each in descending order) into the list.
void MergeCollected(Collector& c, TRlist& list, bool dedupe) {
  if (Err_Flag()) return;
  if (c.pool.empty()) {
    if (list.count == 0 && c.any_common) list.common = 1;
    return;
  }
  ScopedRlist merged;
  TRlist& m = merged.get();
  Rlist_Begin_Append(m);
  RlistPacer pace;
  if (c.segments.size() == 1) {
    // One chain: already in order.
    for (const TReference& r : c.pool) {
      if (!Rlist_Append(m, r)) break;
      if (pace.Stop()) break;
    }
  } else {
    // A k-way union of the chains (a tournament of their heads); the pacer
    // goes as it goes for each reference.
    Rlist_Union_Runs(c.pool.data(), c.segments, dedupe, m, pace);
  }
  Rlist_End_Append(m);
  m.terms = c.terms;
  if (Err_Flag()) {
    // The list keeps what was read so far (a curfew ends the find).
    if (list.count == 0) {
      const uint8_t expanded = list.expanded;
      Rlist_Move(list, m);
      list.expanded = expanded;
    }
    return;
  }
  if (list.count == 0) {
    const uint8_t expanded = list.expanded;
    Rlist_Move(list, m);
    list.expanded = expanded;
  } else {
    Rlist_Merge_Or(list, m);
  }
  list.common = 0;
}

// Scans the word tree from `start` while within(key) holds and collects the
// keys match() accepts; with `exact` the first key alone.
template <class Within, class Match>
void ScanWords(std::string_view start, Within&& within, bool exact, Match&& match, Collector& c) {
  RlistPacer pace;
  Vtree_Walk_Keys(Qry_Word_Tree(), ShortString(start), [&](const ShortString& k, int32_t data, int32_t field) {
    if (c.stopped || !within(k.view())) return false;
    Rlist_Busy_Ping();
    // Keys that begin with chr(1) are the common-word book-keeping items.
    if (!(k.size() > 0 && k[0] == '\1') && match(k.view())) CollectKey(k.view(), data, field, c);
    return !exact && !pace.Stop();
  });
}

// The keys that begin with `start`.
template <class Match>
void ScanKeys(std::string_view start, bool exact, Match&& match, Collector& c) {
  ScanWords(start, [&](std::string_view k) { return StartsWith(k, start); }, exact, match, c);
}

// From lo over the keys up to hi (text order).
template <class Match>
void ScanKeyRange(std::string_view lo, std::string_view hi, Match&& match, Collector& c) {
  ScanWords(lo, [&](std::string_view k) { return k <= hi; }, false, match, c);
}

bool IsDateForm(std::string_view s) { return s.size() == 10 && s[4] == '-' && s[7] == '-'; }

void ExpandRange(std::string_view lo, std::string_view hi, Collector& c) {
  int32_t a = 0, b = 0;
  if (Str_To_Int(lo, a) && Str_To_Int(hi, b)) {
    if (a > b) return;
    const ShortString ls = Str_From_Int(a), hs = Str_From_Int(b);
    // Keys are texts of digits (with leading zeros): only keys that begin
    // with a digit can hold a number of the range.
    auto match = [&](std::string_view key) {
      int32_t v = 0;
      return !key.empty() && Hex_All_Digits(key) && Str_To_Int(key, v) && v >= a && v <= b;
    };
    char first = '0', last = '9';
    if (ls.size() == hs.size() && a >= 0) {
      first = ls[0];
      last = hs[0];
      if (first != '0') ScanKeys("0", false, match, c);
    }
    for (char d = first; d <= last && !Err_Flag(); ++d) ScanKeys(std::string_view(&d, 1), false, match, c);
    return;
  }
  const bool equal_length = lo.size() == hi.size();
  const bool dates = IsDateForm(lo) && IsDateForm(hi);
  auto match = [&](std::string_view key) {
    if (key < lo || key > hi) return false;
    if (!Qry_Has_Digit(key)) return false;
    if (equal_length && key.size() != lo.size()) return false;
    if (dates && !(key.size() >= 8 && key[4] == '-' && key[7] == '-')) return false;
    return true;
  };
  if (lo <= hi) ScanKeyRange(lo, hi, match, c);
}

}  // namespace

ShortString Qry_Unquote(std::string_view bound) {
  if (bound.size() >= 2 && bound.front() == '"' && bound.back() == '"') return ShortString(bound.substr(1, bound.size() - 2));
  if (!bound.empty() && bound.front() == '"') return ShortString(bound.substr(1));
  return ShortString(bound);
}

bool Qry_Has_Digit(std::string_view key) {
  return std::any_of(key.begin(), key.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

ShortString Qry_Number_Bound(std::string_view form) {
  const ShortString f = Qry_Unquote(form);
  std::string_view s = f.view();
  if (s.empty() || s[0] != '#') return ShortString("?");
  s.remove_prefix(1);
  if (s == std::string_view(kNumberLower).substr(1)) return ShortString("-Max");
  if (s == std::string_view(kNumberUpper).substr(1)) return ShortString("Max");
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  const std::string text(s);
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end == text.c_str() || *end != '\0') return ShortString("?");
  if (negative) v -= 1000000000.0;  // negative forms hold value + 10^9
  char buf[64];
  // General notation, without the noise digits of the binary fraction.
  std::snprintf(buf, sizeof buf, "#%.15g", v);
  return ShortString(buf);
}

namespace {

// The word together with its variants in the index's OCR dictionary, merged
// as one expansion of exact lookups.
void EvalWithOcrVariants(const ShortString& key, TRlist& list) {
  QryTermState& st = Qry_Term_State();
  std::vector<ShortString> words{key};
  for (ShortString v = Ocr_Next_Variant(); !v.empty(); v = Ocr_Next_Variant()) words.push_back(v);
  ++st.expansion;
  Collector c;
  for (const ShortString& w : words)
    ScanKeys(w.view(), true, [&](std::string_view k) { return k == w.view(); }, c);
  --st.expansion;
  MergeCollected(c, list, true);
}

}  // namespace

void Qry_Eval_Word(std::string_view word, TRlist& list) {
  QryTermState& st = Qry_Term_State();
  const ShortString key = ToKey(word);
  const bool quiet = st.expansion > 0 || st.range > 0;
  const bool only_found = st.synonyms > 0 || st.prefix > 0;
  if (Qry_Numbers_Common() && !key.empty() && Hex_All_Digits(key.view())) {
    list.common = 1;
    if (!quiet && !only_found) LogTermCount(key.view(), -1);  // -1: common
    return;
  }
  const int32_t before = list.count;
  // A phrase neighbour's keys, for this word alone (not inside an
  // expansion, a range, a prefix or synonyms).
  QryPhraseWithin* within = quiet || only_found ? nullptr : st.phrase_within;
  st.phrase_within = nullptr;
  int32_t data = 0, field = 0;
  if (!key.empty()) {
    Vtree_Find_Key(Qry_Word_Tree(), key.view(), data, field);
    if (Vtree_Found() && !Err_Flag()) {
      if (st.expansion == 0 && Ocr_Find_Word(key.view()))
        EvalWithOcrVariants(key, list);
      else
        ReadOccurrences(data, field + 1, list, within);
    }
  }
  const int32_t added = within && within->used ? within->references : list.count - before;
  if (!quiet && (!only_found || added > 0)) LogTermCount(key.view(), added == 0 && list.common ? -1 : added);
  if (list.count > 0) list.common = 0;
}

namespace {

// The chain of a token Qry_Eval_Term reads as a plain word, whole (no mark,
// synonym, conflation, expansion, OCR variant or filter changes what it
// reads): its head and the word tree's count; false otherwise.
bool PlainChain(std::string_view token, int32_t& head, int32_t& references) {
  const QryTermState& st = Qry_Term_State();
  if (st.synonyms || st.expansion || st.range || st.prefix || st.conflation || st.wordnet) return false;
  if (st.synonym_rings && Synring_State().loaded) return false;
  if (token.empty() || token.find_first_of("*!~") != std::string_view::npos) return false;
  if (token.back() == Engine_Settings().synonym_request_char) return false;
  const WalkFilter f;
  if (f.PerReference() || f.DocumentLevel() || Rlist_Curfew() != 0) return false;
  const ShortString key = ToKey(token);
  if (key.empty() || (Qry_Numbers_Common() && Hex_All_Digits(key.view()))) return false;
  int32_t data = 0, field = 0;
  Vtree_Find_Key(Qry_Word_Tree(), key.view(), data, field);
  if (!Vtree_Found() || Err_Flag() || Ocr_Find_Word(key.view())) return false;
  head = data;
  references = field + 1;
  return head > 0 && !IsCommonHead(head, references);
}

}  // namespace

bool Qry_Phrase_Within_Second(std::string_view first, std::string_view second, QryPhraseWithin& within) {
  int32_t head1 = 0, refs1 = 0, head2 = 0, refs2 = 0;
  if (!PlainChain(first, head1, refs1) || refs1 < kWithinReferences) return false;
  if (!PlainChain(second, head2, refs2) || refs2 > refs1 / 4) return false;
  // The second word's chain, read quietly: where a walk would report
  // something, nothing is kept and both words are read as before.
  ChainCopy copy;
  copy.Collect(head2, Chain_Store_Blocks(), kCopyBlocks);
  ChainRefs refs;
  if (Err_Flag() || !Chain_Decode_Copy(copy, refs, refs2 >= kParallelReferences ? Chain_Decode_Threads() : 1,
                                       WalkFilter().base))
    return false;
  // The first word of a phrase pairs with the second one word before it (a
  // word's list spans one position).
  within.keys.clear();
  within.keys.reserve(static_cast<size_t>(refs.total));
  for (const ChainSegment& g : refs.segments)
    for (int32_t k = 0; k < g.count; ++k) {
      TReference r = refs.data[g.offset + k];
      if (r.word == 0) continue;
      --r.word;
      within.keys.push_back(Ref_Key(r));
    }
  SortKeys(within.keys);
  within.paragraphs = false;
  within.known = true;
  return true;
}

bool QryWithinCursor::Document(int32_t d) {
  const int shift = paragraphs_ ? 16 : 32;
  const int64_t top = ((int64_t{d} + 1) << shift) - 1;  // the document's highest key
  const size_t n = keys_.size();
  // A first look, or a document not below the last: a search; else a step on.
  if (at_ == 0 || keys_[at_ - 1] <= top)
    at_ = static_cast<size_t>(std::lower_bound(keys_.begin(), keys_.end(), top, std::greater<>()) - keys_.begin());
  while (at_ < n && keys_[at_] > top) ++at_;
  return at_ < n && (keys_[at_] >> shift) == d;
}

namespace {

// The first position after lo, up to end, where holds(i) fails, in one
// gallop: holds(lo) is true, and once false it stays false.
template <class Holds>
int32_t GallopPast(int32_t lo, int32_t end, Holds&& holds) {
  int32_t hi = end, step = 1;
  for (;;) {
    const int64_t probe = int64_t{lo} + step;
    if (probe >= end) break;
    if (!holds(static_cast<int32_t>(probe))) {
      hi = static_cast<int32_t>(probe);
      break;
    }
    lo = static_cast<int32_t>(probe);
    step *= 2;
  }
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (holds(mid))
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

}  // namespace

int32_t QryWithinCursor::Filter(const TReference* in, int32_t n, int32_t add, TReference* out) {
  const int shift = paragraphs_ ? 16 : 32;
  int32_t kept = 0;
  for (int32_t q = 0; q < n;) {
    // The run of in[q]'s document (documents never rise along a chain).
    const int32_t end = GallopPast(q, n, [&](int32_t i) { return in[i].document == in[q].document; });
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(in[q].document) + static_cast<uint32_t>(add));
    if (Document(d)) {
      size_t last = at_;
      while (last < keys_.size() && (keys_[last] >> shift) == d) ++last;
      // Each key of the document looked for in one gallop over its references
      // from where the key before it was (both highest first).
      const int64_t mask = paragraphs_ ? 0xFFFF : 0xFFFFFFFF;
      auto low = [&](const TReference& r) -> int64_t {
        return paragraphs_ ? int64_t{r.paragraph} : (int64_t{r.paragraph} << 16 | r.word);
      };
      int32_t p = q;
      for (size_t j = at_; j < last && p < end; ++j) {
        const int64_t k = keys_[j] & mask;
        if (low(in[p]) > k) p = GallopPast(p, end, [&](int32_t i) { return low(in[i]) > k; });
        for (; p < end && low(in[p]) == k; ++p) {
          out[kept] = in[p];
          out[kept++].document = d;
        }
      }
    }
    q = end;
  }
  return kept;
}

void Qry_All_Documents(TRlist& list) {
  LogTerm("*");
  const int32_t records = Qry_Document_Records();
  const bool all_live = Qry_All_Records_Live();
  const uint16_t paragraph = Qry_File_Names_Indexed() ? 2 : 1;
  const QryTermState& st = Qry_Term_State();
  WalkFilter f;
  Rlist_Begin_Append(list);
  list.terms = 1;
  RlistPacer pace;
  const int32_t top = st.link_limit > 0 && st.link_limit < records ? st.link_limit : records;
  for (int32_t n = top; n >= 1; --n) {
    if (pace.Stop()) break;
    if (!all_live && !Qry_Document_Present(n)) continue;
    const int32_t doc = n + f.base;
    if (f.DocumentLevel() && !f.DocOk(doc)) continue;
    if (!Rlist_Append(list, TReference{doc, paragraph, 1})) break;
  }
  Rlist_End_Append(list);
  if (list.count > 0) list.common = 0;
  Termlist_Set_Count(list.count);
}

void Qry_Expand_Wildcard(std::string_view word, char mode, TRlist& list) {
  QryTermState& st = Qry_Term_State();
  ++st.expansion;
  Collector c;
  if (word.size() > 2 && word.front() == '*' && word.back() == '*') {
    // Contains: every key from "$" on (past the chr(1) items).
    const ShortString inner = ToKey(word.substr(1, word.size() - 2));
    list.expanded = 1;
    auto match = [&](std::string_view key) { return key.find(inner.view()) != std::string_view::npos; };
    ScanWords("$", [](std::string_view) { return true; }, false, match, c);
  } else {
    ShortString start, end;
    const size_t star = word.find('*');
    if (star != std::string_view::npos && star + 1 < word.size()) {
      mode = '*';
      start = word.substr(0, star);
      end = word.substr(word.rfind('*') + 1);
    } else if (mode != ' ') {
      start = word.substr(0, word.empty() ? 0 : word.size() - 1);
    } else {
      start = word;
    }
    if (mode != ' ') list.expanded = 1;
    start = ToKey(start.view());
    end = ToKey(end.view());
    if (mode == '~') start = Stem_Strip_Suffix(start.view());
    const ShortString s = start, e = end;
    if (mode == '~') {
      ScanKeys(s.view(), false, [&](std::string_view key) { return Stem_Strip_Suffix(key) == s; }, c);
    } else if (mode == ' ') {
      if (!s.empty()) ScanKeys(s.view(), true, [&](std::string_view key) { return key == s.view(); }, c);
    } else if (!e.empty()) {
      ScanKeys(s.view(), false, [&](std::string_view key) { return EndsWith(key, e.view()); }, c);
    } else {
      ScanKeys(s.view(), false, [](std::string_view) { return true; }, c);
    }
  }
  --st.expansion;
  if (c.matched == 0 && st.synonyms == 0 && st.range == 0) LogTermCount(word, 0);
  MergeCollected(c, list, false);
}

void Qry_Date_Range(std::string_view lo_in, std::string_view hi_in, TRlist& list) {
  QryTermState& st = Qry_Term_State();
  const bool number_mode = StartsWith(lo_in, "\"#") && Qry_Index_Text().number_recognition;
  auto date_bound = [](std::string_view b) { return b.size() > 8 && b[0] == '"' && b[5] == '-' && b[8] == '-'; };
  ShortString lo, hi;
  if (date_bound(lo_in) && date_bound(hi_in)) {
    lo = Qry_Unquote(lo_in);
    hi = Qry_Unquote(hi_in);
  } else {
    lo = ToKey(lo_in);
    hi = ToKey(hi_in);
  }
  ++st.range;
  Collector c;
  ExpandRange(lo.view(), hi.view(), c);
  --st.range;
  MergeCollected(c, list, false);
  if (Err_Flag()) return;
  ShortString term;
  if (number_mode) {
    term = Qry_Number_Bound(lo.view());
    term += " TO ";
    term += Qry_Number_Bound(hi.view()).view();
    Termlist_Add_Term(term.view());
    Termlist_Set_Count(list.count);
  } else if (c.matched == 0) {
    term = lo;
    term += " TO ";
    term += hi.view();
    Termlist_Add_Term(term.view());
    Termlist_Set_Count(0);
  }
}

void Qry_Eval_Prefixed(std::string_view word, TRlist& list) {
  QryTermState& st = Qry_Term_State();
  const std::string_view base = word.substr(1);
  ++st.prefix;
  for (int p = 0; p < kQryPrefixCount && !Err_Flag(); ++p) {
    ShortString text(kQryPrefixes[p]);
    text += base;
    if (text.size() > kQryTokenChars) text.resize(kQryTokenChars);
    ScopedRlist t;
    int16_t position = 0;
    Qry_Eval_Term(text.view(), {}, {}, position, *t);
    if (Err_Flag()) break;
    if (t->count > 0 || t->common) {
      if (list.count == 0 && !list.common)
        Rlist_Move(list, *t);
      else
        Rlist_Merge_Or(list, *t);
    }
  }
  --st.prefix;
  if (list.count == 0 && !Err_Flag()) LogTermCount(word, 0);
}

namespace {

ShortString StripMark(std::string_view w, char mark, bool& had) {
  ShortString out(w);
  if (out.size() > 1 && out.back() == mark) {
    out.resize(out.size() - 1);
    had = true;
  }
  return out;
}

// Conflation on a plain word: a "~" added, or an explicit one dropped.
void Conflate(ShortString& word) {
  if (!Qry_Term_State().conflation || word.size() == 0) return;
  if (word.back() == '~')
    word.resize(word.size() - 1);
  else if (word.back() != '*' && word.back() != '!')
    word += '~';
}

// The synonym text a term is widened by (empty: none) and how many of the
// following tokens it took. The lookups run from the longest phrase down;
// each reads the phrase hint as the lookup before it left it.
std::string FindSynonymText(const ShortString& word, const ShortString& next, bool next_word,
                            const ShortString& next2, bool next2_word, bool doubled, int& taken,
                            std::string& first) {
  taken = 0;
  const QryTermState& st = Qry_Term_State();
  if (doubled || st.synonyms > 0) {
    // A marked term gets synonyms only for a doubled mark.
    if (!doubled) return {};
    return Syn_Lookup(word.view(), first) ? std::string(word.view()) : std::string();
  }
  bool hint_seen = false;
  auto lookup = [&](const std::string& text) {
    const bool found = Syn_Lookup(text, first);
    hint_seen = hint_seen || Syn_Phrase_Hint();
    return found;
  };
  const std::string w(word.view());
  if (lookup(w) && !Syn_Phrase_Hint()) return w;
  std::string two;
  bool two_accepted = false;
  if (Syn_Phrase_Hint() && next_word) {
    two = w + " " + std::string(next.view());
    if (lookup(two) && !Syn_Phrase_Hint()) two_accepted = true;
  }
  if (two_accepted) {
    taken = 1;
    return two;
  }
  if (Syn_Phrase_Hint() && next_word && next2_word) {
    const std::string three = two + " " + std::string(next2.view());
    if (lookup(three)) {
      taken = 2;
      return three;
    }
  }
  // The shorter forms once more: any lookup of this term that set the hint
  // lets them be tried (a word with synonyms followed by an unrelated word
  // still gets its own).
  if (next_word && hint_seen && lookup(w + " " + std::string(next.view()))) {
    taken = 1;
    return w + " " + std::string(next.view());
  }
  if (hint_seen && lookup(w)) return w;
  return {};
}

}  // namespace

void Qry_Eval_Synonyms(std::string_view text, const std::string& first, TRlist& list) {
  QryTermState& st = Qry_Term_State();
  ++st.synonyms;
  static TTokenArray tokens;  // large: not on the stack; no recursion reaches here
  std::string synonym = first;
  bool more = true;
  while (more && !Err_Flag()) {
    int16_t count = 0;
    Qry_Tokenize_String(synonym, count, tokens, false);
    if (count == 1) {
      ShortString w = Str_Trim(tokens.Nth(1).view());
      Conflate(w);
      const char mode = w.size() > 0 && (w.back() == '~' || w.back() == '*') ? w.back() : ' ';
      ScopedRlist t;
      Qry_Expand_Wildcard(w.view(), mode, *t);
      if (t->count > 0) {
        if (list.count == 0) Rlist_Move(list, *t); else Rlist_Merge_Or(list, *t);
      } else if (t->common && list.count == 0) {
        list.common = 1;
      }
    } else if (count > 1) {
      // A phrase: its words joined by the phrase operator.
      const int16_t saved_label = st.label_word;
      ScopedRlist phrase;
      std::vector<TQueryToken> words(tokens.items.begin(), tokens.items.begin() + count);
      for (int16_t i = 0; i < count && !Err_Flag(); ++i) {
        ScopedRlist t;
        int16_t position = 0;
        Qry_Eval_Term(words[i].view(), {}, {}, position, *t);
        if (i == 0) {
          Rlist_Move(*phrase, *t);
        } else {
          Rlist_Apply_Operator("|", *phrase, *t);
        }
        if (st.label_word != 0) ++st.label_word;
        if (phrase->count == 0 && !phrase->common) break;
      }
      st.label_word = saved_label;
      if (phrase->count > 0 && !Err_Flag()) {
        Termlist_Add_Term(Str_Upper(synonym).view());
        Termlist_Set_Count(phrase->count);
        if (list.count == 0) Rlist_Move(list, *phrase); else Rlist_Merge_Or(list, *phrase);
      }
    }
    more = Syn_Next_Synonym(synonym);
  }
  (void)text;
  --st.synonyms;
  if (list.count > 0) list.common = 0;
}

void Qry_Eval_Term(std::string_view word_in, std::string_view next_in, std::string_view next2_in,
                   int16_t& position, TRlist& list) {
  if (word_in.size() > 1 && word_in.front() == '~') {
    Qry_Eval_Prefixed(word_in, list);
    return;
  }
  QryTermState& st = Qry_Term_State();
  const bool saved_rings = st.synonym_rings, saved_wordnet = st.wordnet;
  const char mark = Engine_Settings().synonym_request_char;
  bool had = false;
  ShortString word = StripMark(word_in, mark, had);
  const bool next_word = !next_in.empty() && Rlist_Token_Class(next_in) == kTokenWord;
  const bool next2_word = next_word && !next2_in.empty() && Rlist_Token_Class(next2_in) == kTokenWord;
  const ShortString next = next_word ? StripMark(next_in, mark, had) : ShortString();
  const ShortString next2 = next2_word ? StripMark(next2_in, mark, had) : ShortString();
  bool marked = had && st.synonyms == 0;
  if (marked && !st.synonym_rings && !st.wordnet) {
    st.synonym_rings = st.wordnet = true;
    marked = false;
  }
  // Inside a synonym evaluation there are no further synonyms: the walk of
  // the outer word is under way.
  if (st.synonyms == 0 && ((st.synonym_rings && Synring_State().loaded) || st.wordnet)) {
    const bool doubled = marked && word.size() > 1 && word.back() == mark;
    ShortString lookup_word = word;
    if (doubled) lookup_word.resize(lookup_word.size() - 1);
    if (!marked || doubled) {
      int taken = 0;
      std::string first;
      const std::string text =
          FindSynonymText(lookup_word, next, next_word, next2, next2_word, doubled, taken, first);
      if (!text.empty()) {
        position = static_cast<int16_t>(position + taken);
        Qry_Eval_Synonyms(text, first, list);
        st.synonym_rings = saved_rings;
        st.wordnet = saved_wordnet;
        return;
      }
    }
  }
  Conflate(word);
  const std::string_view w = word.view();
  if (w == "*") {
    Qry_All_Documents(list);
  } else if (!w.empty() && (w.back() == '!' || w.back() == '*' || w.front() == '!' ||
                            w.find('*') != std::string_view::npos)) {
    Qry_Expand_Wildcard(w, '*', list);
  } else if (!w.empty() && w.back() == '~') {
    Qry_Expand_Wildcard(w, '~', list);
  } else {
    Qry_Eval_Word(w, list);
  }
  st.synonym_rings = saved_rings;
  st.wordnet = saved_wordnet;
}

}  // namespace kelm
