// Batch removal of the documents marked in the document bit set: their
// records, names and tag chains go first, then every chain of a word whose
// signature bit the removed documents set is walked once and cut.
#include "engine/index/update/deindexing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/files/derived_paths.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/work_pool.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/strings/string_utils.h"
#include "engine/index/store/block_store.h"
#include "engine/index/update/concording_run.h"
#include "engine/index/database/database.h"
#include "engine/index/database/doc_bitmap.h"
#include "engine/index/database/document_table.h"
#include "engine/index/chains/chain_decode.h"
#include "engine/index/chains/chain_removal.h"
#include "engine/index/chains/occurrence_chain.h"
#include "engine/index/chains/tag_chain.h"
#include "engine/index/vocabulary/vocabulary_tree.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

constexpr int32_t kDelTickMs = 400;
constexpr size_t kDelBatchWords = 64000;
constexpr char kAnnotationHeader[] = "KELM Document Annotation File";

struct DeindexState {
  int32_t removed_refs = 0;  // the 'D' counter
  int32_t start_ms = 0;
  int32_t last_tick_ms = 0;
  bool holding = false;      // inside a removal: interrupts are held
  bool interrupted = false;  // one arrived while held
};

DeindexState& St() { return State<DeindexState>(); }

void SendD() {
  DeindexState& d = St();
  uint8_t data[16] = {};
  for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(static_cast<uint32_t>(d.removed_refs) >> (8 * i));
  const uint32_t secs = Clock_Elapsed(d.start_ms, Clock_Milliseconds()) / 1000;
  char t[16];
  std::snprintf(t, sizeof t, "%02u:%02u:%02u", (secs / 3600) % 100, (secs / 60) % 60, secs % 60);
  std::memcpy(data + 4, t, 9);
  const bool before = Err_Flag();
  Msg_Send_Data('D', data, sizeof data);
  // An interrupt from the handler takes effect when the removal is
  // consistent: until then the flag would make block reads fail halfway.
  if (d.holding && !before && Err_Flag()) {
    d.interrupted = true;
    Err_Set_Flag(false);
  }
}

// Erases the annotation file of a document that no longer exists, when the
// file is one of ours (its first line is the annotation header).
void EraseOrphanAnnotation(const ShortString& name) {
  const ShortString full = Dos_FExpand(Path_Qualify_Document(name.view()).view());
  if (plat::FileExists(full.view())) return;
  const ShortString ann = Path_Annotation_File(name.view());
  if (ann.empty()) return;
  plat::File f;
  if (f.Open(ann.view(), plat::FileOptions{}) != 0) return;
  char buf[64];
  size_t done = 0;
  f.Read(buf, sizeof buf, &done);
  f.Close();
  const std::string_view head(buf, done);
  const size_t n = sizeof kAnnotationHeader - 1;
  if (head.substr(0, n) != kAnnotationHeader) return;
  if (head.size() > n && head[n] != '\r' && head[n] != '\n') return;
  plat::DeleteFile(ann.view());
}

// The key as a std::string: a batch holds up to 64,000 of them, and short
// words stay inside the string itself.
struct WordEntry {
  std::string key;
  int32_t head = 0;
  int32_t references = 0;
  int32_t removed = 0;
  int32_t new_head = 0;
};

// Index bytes that contradict each other: the run stops with 2029 (and its
// journal undoes it) rather than ending the process.
void Corrupt(const char* what) { Err_Report(kErrCorruptIndex, what); }

// The chains must have held exactly the references that the removed records
// count; otherwise a chain names a wrong document, and the header's counts
// would drift from the chains.
void CheckRemovedReferences(int64_t removed, int64_t counted) {
  if (removed != counted)
    Err_Report(kErrCorruptIndex, "(the chains held " + std::to_string(removed) +
                                     " references of the removed documents, their records " +
                                     std::to_string(counted) + ")");
}

// Takes one document's record out of the index: tag chain, header counts,
// name; the record stays as an empty one. Adds its signature and counts.
bool RemoveRecord(int32_t i, TDocumentRecord& r, uint8_t* signature, int64_t* words, int64_t* indexed) {
  int32_t tag_head = r.TagHead();
  if (tag_head) Tag_Free_Chain(tag_head);
  if (Err_Flag()) return false;
  r.SetTagHead(0);
  TIndexHeader& h = Blk_Header();
  h.SetI32(TIndexHeader::kDocumentCount, h.I32(TIndexHeader::kDocumentCount) - 1);
  h.SetI32(TIndexHeader::kTotalWords, h.I32(TIndexHeader::kTotalWords) - r.WordsRead());
  h.SetI32(TIndexHeader::kIndexedWords, h.I32(TIndexHeader::kIndexedWords) - r.IndexedWords());
  *words += r.WordsRead();
  *indexed += r.IndexedWords();
  Db_Sig_Or(signature, r.Signature());
  const ShortString name = r.Name();
  // The name leads to this record only: a later record of the same name
  // (queued twice) keeps its key.
  int32_t owner = 0, field = 0;
  Vtree_Find_Key(Db_Name_Tree(), name.view(), owner, field);
  if (Err_Flag()) return false;
  if (!Vtree_Found()) return Corrupt("HwDelete-06: the record's name is not in the name tree"), false;
  if (owner == i) {
    Vtree_Delete_Key(Db_Name_Tree(), name.view());
    if (Err_Flag()) return false;
  }
  r.SetName("");
  Db_Write_Doc_Record(r, i);
  return !Err_Flag();
}

}  // namespace

// Words are taken in key order in batches of at most 64,000.

namespace {

// The written bytes the plans of a batch hold at most ahead of the walk
// (some more: each thread finishes the part it took).
constexpr int64_t kPlanBytes = int64_t{64} << 20;
int64_t g_plan_bytes = kPlanBytes;

// What the removal will do to each chain of a batch, worked out on worker
// threads from views of the files while the chains before it are made (the
// chains of a batch are as the files hold them: no word is in two batches,
// nothing else writes a word's chain, and the blocks the store changes
// meanwhile are those of chains already made, which no plan reads): the
// store's reads, writes and frees of its walk, in order, with the bytes it
// writes. Here they are made as the walk would make them, so the cache goes
// through the same slots and every write goes where it would. Any doubt (a
// block the views do not give, bytes a walk would refuse) leaves the chain
// to the walk.
class BatchPlan {
 public:
  BatchPlan() = default;
  BatchPlan(const BatchPlan&) = delete;
  BatchPlan& operator=(const BatchPlan&) = delete;
  ~BatchPlan() { Finish(); }

  // Starts the plans of the batch's chains. False: no plan (one thread, no
  // views, no memory); every chain is walked.
  bool Start(const std::vector<WordEntry>& batch, const ChainRemovalSet& removed, int32_t lowest, int32_t bound) {
    const int threads = Chain_Decode_Threads();
    if (threads < 2 || batch.size() < 64) return false;
    blocks_ = Blk_Snapshot();
    if (!blocks_.Ready()) return false;
    try {
      blocks_.Keep_Changed_Copy();
      parts_.resize((batch.size() + kTake - 1) / kTake);
      for (auto& p : parts_) p = std::make_unique<Part>();
    } catch (const std::bad_alloc&) {
      parts_.clear();
      return false;
    }
    batch_ = &batch;
    removed_ = &removed;
    lowest_ = lowest;
    bound_ = bound;
    limit_ = Chain_Store_Blocks().Block_Limit();
    for (int t = 1; t < threads; ++t)
      if (!pool_.Start([this] { Work(); })) break;
    if (pool_.Started() == 0) {
      parts_.clear();
      return false;
    }
    return true;
  }

  // Makes the plan of chain k (in order) on the store, once it is worked
  // out; false: it has none (walk it).
  bool Replay(size_t k, ChainRemoval& r) {
    const size_t at = k / kTake;
    while (made_ < at) {
      // The part before is made: its memory goes.
      Part& done = *parts_[made_];
      held_.fetch_sub(done.bytes, std::memory_order_relaxed);
      done.log = ChainRemovalSteps{};
      done.chains = {};
      made_.store(made_ + 1, std::memory_order_release);
      made_.notify_all();
    }
    Part& p = *parts_[at];
    p.state.wait(kPending, std::memory_order_acquire);
    if (p.state.load(std::memory_order_acquire) != kPlanned) return false;
    const Chain& c = p.chains[k - at * kTake];
    if (!c.planned) return false;
    r = c.result;
    if (!Chain_Replay_Removal(p.log, c.from, c.to)) r.failed = true;
    return true;
  }

  // Stops the threads (the chains not yet planned are left).
  void Finish() {
    stop_.store(true);
    made_.store(parts_.size());
    made_.notify_all();
    pool_.Wait();
  }

 private:
  static constexpr size_t kTake = 16;
  static constexpr int kPending = 0, kPlanned = 1, kFailed = 2;
  struct Chain {
    bool planned = false;
    size_t from = 0, to = 0;  // its steps in its part's log
    ChainRemoval result;
  };
  struct Part {
    std::atomic<int> state{kPending};
    ChainRemovalSteps log;
    std::vector<Chain> chains;
    int64_t bytes = 0;
  };

  void Work() {
    const std::vector<WordEntry>& batch = *batch_;
    for (;;) {
      const size_t at = next_.fetch_add(1, std::memory_order_relaxed);
      if (at >= parts_.size()) return;
      // Far enough ahead of the walk: wait until it has made more.
      for (size_t made = made_.load(std::memory_order_acquire);
           at > made && held_.load(std::memory_order_relaxed) > g_plan_bytes; made = made_.load()) {
        if (stop_.load(std::memory_order_relaxed)) return;
        made_.wait(made, std::memory_order_acquire);
      }
      if (stop_.load(std::memory_order_relaxed)) return;
      Part& p = *parts_[at];
      int state = kPlanned;
      try {
        p.chains.resize(std::min(kTake, batch.size() - at * kTake));
        for (size_t i = 0; i < p.chains.size(); ++i) {
          Chain& c = p.chains[i];
          const size_t from = p.log.steps.size();
          c.planned = Chain_Plan_Removal(batch[at * kTake + i].head, blocks_, *removed_, lowest_, bound_, limit_,
                                         p.log, c.result);
          c.from = from;
          c.to = p.log.steps.size();
        }
        p.bytes = static_cast<int64_t>(p.log.bytes.size());
        held_.fetch_add(p.bytes, std::memory_order_relaxed);
      } catch (const std::bad_alloc&) {
        state = kFailed;
      }
      p.state.store(state, std::memory_order_release);
      p.state.notify_all();
    }
  }

  BlkSnapshot blocks_;
  const std::vector<WordEntry>* batch_ = nullptr;
  const ChainRemovalSet* removed_ = nullptr;
  int32_t lowest_ = 0, bound_ = 0;
  int64_t limit_ = 0;
  std::vector<std::unique_ptr<Part>> parts_;
  WorkBatch pool_;
  std::atomic<size_t> next_{0};    // the next part a thread takes
  std::atomic<size_t> made_{0};    // the parts the walk has made
  std::atomic<int64_t> held_{0};   // bytes the planned parts hold
  std::atomic<bool> stop_{false};
};

// The word walk of both removals; remove(head) cuts one chain. With the
// removed documents as a set, each batch is planned first (BatchPlan).
template <class Remove>
void RemoveFromChains(TVtreeHandle& words, const uint8_t* signature, const Remove& remove, bool progress,
                      const ChainRemovalSet* removed = nullptr, int32_t lowest = 0, int32_t bound = 0) {
  DeindexState& d = St();
  ShortString resume;
  bool first = true, more = true;
  std::vector<WordEntry> batch;
  while (more && !Err_Flag()) {
    batch.clear();
    // A later batch goes on after the last word of the one before.
    bool skip = !first;
    first = false;
    more = false;
    Vtree_Walk_Keys(words, resume, [&](const ShortString& key, int32_t data, int32_t field) {
      if (skip) {
        skip = false;
        if (key == resume) return true;
      }
      if (batch.size() >= kDelBatchWords) {
        more = true;
        return false;
      }
      if (data != kChainCommonWord && Db_Sig_Test_Bit(signature, Db_Word_Hash(key.view()))) {
        if (data <= 0) {
          Corrupt("HwDelete-03: a word without a chain");
          return false;
        }
        batch.push_back({key.str(), data, field + 1, 0, data});
      }
      resume = key;
      return true;
    });
    if (Err_Flag()) break;
    // Head blocks in order of their numbers: they were allocated roughly in
    // file order, so the sweep over KELM.IXB stays mostly forward.
    std::sort(batch.begin(), batch.end(), [](const WordEntry& a, const WordEntry& b) { return a.head < b.head; });
    int n = 0;
    BatchPlan plan;
    const bool planned = removed && plan.Start(batch, *removed, lowest, bound);
    for (size_t k = 0; k < batch.size(); ++k) {
      WordEntry& e = batch[k];
      ChainRemoval r;
      if (!planned || !plan.Replay(k, r)) r = remove(e.head);
      if (r.failed || Err_Flag()) break;
      e.removed = r.removed;
      e.new_head = r.head;
      d.removed_refs += r.removed;
      if (progress && ((++n & 15) == 0 || r.removed)) Del_Tick();
    }
    plan.Finish();
    if (Err_Flag()) break;
    n = 0;
    for (auto& e : batch) {
      if (e.removed == 0) continue;
      const int32_t left = e.references - e.removed;
      if (left < 0) {
        Corrupt("HwDelete-01: more references removed than the word held");
        break;
      }
      ShortString k(e.key);
      if (left > 0 && e.new_head > 0) {
        if (Vtree_Insert_Key(words, e.new_head, -e.removed, k)) Corrupt("HwDelete-09: a word left the tree");
      } else {
        Vtree_Delete_Key(words, e.key);
        if (!Err_Flag() && !Vtree_Found()) Corrupt("HwDelete-02: a word left the tree");
      }
      if (Err_Flag()) break;
      if (progress && (++n & 15) == 0) Del_Tick();
    }
  }
}

}  // namespace

void Del_Remove_From_Chains(TVtreeHandle& words, const uint8_t* signature, int32_t lowest, int32_t bound,
                            bool (*removed)(int32_t, const void*), const void* ctx, bool progress) {
  RemoveFromChains(
      words, signature, [&](int32_t head) { return Chain_Remove(head, removed, ctx, lowest, bound); }, progress);
}

void Del_Remove_From_Chains(TVtreeHandle& words, const uint8_t* signature, int32_t lowest, int32_t bound,
                            const ChainRemovalSet& removed, bool progress) {
  RemoveFromChains(
      words, signature, [&](int32_t head) { return Chain_Remove(head, removed, lowest, bound); }, progress,
      &removed, lowest, bound);
}

void Del_Set_Plan_Bytes_For_Testing(int64_t bytes) { g_plan_bytes = bytes > 0 ? bytes : kPlanBytes; }

void Del_Start_Timer() {
  DeindexState& d = St();
  d.removed_refs = 0;
  d.start_ms = Clock_Milliseconds();
  d.last_tick_ms = d.start_ms - kDelTickMs;
  d.interrupted = false;
  Msg_Send_Data('C', nullptr, 0);
}

void Del_Tick() {
  DeindexState& d = St();
  const int32_t now = Clock_Milliseconds();
  if (Clock_Elapsed(d.last_tick_ms, now) < static_cast<uint32_t>(kDelTickMs)) return;
  d.last_tick_ms = now;
  SendD();
}

int32_t Del_References_Removed() { return St().removed_refs; }

void Del_Remove_Documents() {
  DeindexState& d = St();
  d.holding = true;
  d.interrupted = false;
  struct Release {
    ~Release() { St().holding = false; }
  } release;

  const int32_t bound = Db_Record_Count();
  Blk_Begin_Update();
  Msg_Line("Removing references to changed and deleted documents:");
  Msg_Line("");

  uint8_t signature[kDocSignatureBytes] = {};
  int32_t lowest = 33554433;
  int32_t last_kept = 0;
  int64_t removed_files = 0, removed_words = 0, removed_indexed = 0;
  ChainRemovalSet marked(bound);
  for (int32_t i = 1; i <= bound && !Err_Flag(); ++i) {
    if (!Zud_Test_Doc_Bit(i)) {
      last_kept = i;
      continue;
    }
    marked.Set(i);
    lowest = std::min(lowest, i);
    TDocumentRecord r;
    Db_Read_Doc_Record(r, i);
    if (Err_Flag()) break;
    if (r.Empty()) continue;
    const ShortString name = r.Name();
    EraseOrphanAnnotation(name);
    Msg_Line((Doc_Display_Name(Path_Member_Oem_To_Ansi(name.view()).view()) + "\t" +
              Str_Count_Noun(r.WordsRead(), "words").view())
                 .view());
    if (!RemoveRecord(i, r, signature, &removed_words, &removed_indexed)) break;
    ++removed_files;
  }
  if (!Err_Flag() && last_kept < bound) Dt_Truncate(last_kept);

  const int32_t refs_before = d.removed_refs;
  if (removed_files > 0 && !Err_Flag()) Del_Remove_From_Chains(Db_Word_Tree(), signature, lowest, bound, marked, true);
  if (removed_files > 0 && !Err_Flag()) CheckRemovedReferences(d.removed_refs - refs_before, removed_indexed);

  Msg_Line("");
  Msg_Line("");
  Msg_Line(std::to_string(removed_files) + " files of " + std::to_string(removed_words) + " words removed.");
  Msg_Line(std::to_string(removed_indexed) + " word references removed.");
  SendD();
  // A held interrupt ends the removal now: the index is consistent, but the
  // update did not finish, so the header keeps its mark (Blk_End_Update
  // leaves it set while the error flag is on).
  if (d.interrupted && !Err_Flag()) Err_Set_Flag(true);
  Blk_End_Update();
}

// ---- Single removals inside a concording run ----
//
// The document's keys are found through its word signature, as in the batch
// removal, rather than by reading the document again: a document that
// changed since it was indexed would not give its old words back, and number
// phrases would be missed, leaving references to a removed document.
// The de-index diagnostic still reads it, to say which of the words it gives
// now the index does not hold, or holds without a reference to the batch.

namespace {

constexpr size_t kDelSingleBatch = 100;

struct SingleRemovalState {
  std::vector<int32_t> batch;
  uint8_t signature[kDocSignatureBytes] = {};
  int32_t last = 0;  // the document of the last single removal
  int64_t indexed = 0;  // the references the batch's records count
  mutable DelSingleProgress progress;
  std::set<std::string> diagnosed;  // the diagnostic: the batch's words as read now
};

SingleRemovalState& Single() { return State<SingleRemovalState>(); }

bool InBatch(int32_t doc, const void* ctx) {
  const auto* st = static_cast<const SingleRemovalState*>(ctx);
  if (std::find(st->batch.begin(), st->batch.end(), doc) == st->batch.end()) return false;
  if (doc == st->last) ++st->progress.removed;
  return true;
}

}  // namespace

int32_t Del_Deconcord_File(std::string_view document_name) {
  SingleRemovalState& st = Single();
  st.last = 0;
  st.progress = DelSingleProgress{};
  if (st.batch.size() >= kDelSingleBatch) Del_Complete_Deconcording();
  if (Err_Flag()) return 0;
  const ShortString name(document_name);
  int32_t doc = 0, field = 0;
  Vtree_Find_Key(Db_Name_Tree(), name.view(), doc, field);
  if (Err_Flag() || !Vtree_Found() || doc < 1 || doc > Db_Record_Count()) return 0;
  TDocumentRecord r;
  Db_Read_Doc_Record(r, doc);
  if (Err_Flag() || r.Empty()) return 0;
  int64_t words = 0, indexed = 0;
  if (Engine_Settings().strict_deindexing) Idx_Read_Document_Keys(r, &st.diagnosed);
  if (!RemoveRecord(doc, r, st.signature, &words, &indexed)) return 0;
  st.batch.push_back(doc);
  st.indexed += indexed;
  st.last = doc;
  st.progress.words = r.IndexedWords();
  return 1;
}

namespace {

// The diagnostic's first half, before the chains are cut: each word the
// index lacks is said; of the others the reference count is kept (common
// words are passed over).
std::map<std::string, int32_t> DiagnoseMissingWords(const std::set<std::string>& words) {
  std::map<std::string, int32_t> held;
  for (const std::string& w : words) {
    int32_t data = 0, field = 0;
    Vtree_Find_Key(Db_Word_Tree(), w, data, field);
    if (Err_Flag()) break;
    if (!Vtree_Found()) {
      Msg_Line("Deconcord word not found in index: " + w);
    } else if (data != kChainCommonWord) {
      held[w] = field;
    }
  }
  return held;
}

// The second half: a word whose count did not move lost no reference.
void DiagnoseUntouchedWords(const std::map<std::string, int32_t>& held) {
  for (const auto& [w, field_before] : held) {
    int32_t data = 0, field = 0;
    Vtree_Find_Key(Db_Word_Tree(), w, data, field);
    if (Err_Flag()) break;
    if (Vtree_Found() && field == field_before) Msg_Line("Deconcord failed: no references to document found for word " + w);
  }
}

}  // namespace

void Del_Complete_Deconcording() {
  SingleRemovalState& st = Single();
  if (!st.batch.empty() && !Err_Flag()) {
    const int32_t lowest = *std::min_element(st.batch.begin(), st.batch.end());
    const int32_t refs_before = St().removed_refs;
    const std::map<std::string, int32_t> held = DiagnoseMissingWords(st.diagnosed);
    if (!Err_Flag())
      Del_Remove_From_Chains(Db_Word_Tree(), st.signature, lowest, Db_Record_Count(), &InBatch, &st, false);
    if (!Err_Flag()) CheckRemovedReferences(St().removed_refs - refs_before, st.indexed);
    if (!Err_Flag()) DiagnoseUntouchedWords(held);
  }
  st.batch.clear();
  st.indexed = 0;
  st.diagnosed.clear();
  Db_Sig_Clear(st.signature);
}

DelSingleProgress Del_Single_Progress() { return Single().progress; }

}  // namespace kelm
