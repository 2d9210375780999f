// Batch removal of the documents marked in the document bit set: their
// records, names and tag chains go first, then every chain of a word whose
// signature bit the removed documents set is walked once and cut.
#include "engine/index/deindexing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/derived_paths.h"
#include "engine/core/dos_files.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/instance_state.h"
#include "engine/core/path_forms.h"
#include "engine/core/string_utils.h"
#include "engine/index/block_store.h"
#include "engine/index/database.h"
#include "engine/index/doc_bitmap.h"
#include "engine/index/document_table.h"
#include "engine/index/occurrence_chain.h"
#include "engine/index/tag_chain.h"
#include "engine/index/vocabulary_tree.h"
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

DeindexState& Del() { return State<DeindexState>(); }

void SendD() {
  DeindexState& d = Del();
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

// Blocks are never asked of this source: blocks are decoded one at a time.
class NoBlocks final : public ChainBlocks {
 public:
  const uint8_t* Read(int32_t, int16_t& length) override {
    length = 0;
    return nullptr;
  }
  int64_t Block_Limit() override { return 0; }
};

// What the removal will do to each chain of a batch, found beforehand on
// worker threads from views of the files (the chains of a batch are as the
// files hold them: no word is in two batches, and nothing else writes a
// word's chain). A chain that holds none of the removed documents down to
// where the walk ends is left as it is; of it only the blocks the walk would
// read are kept, so that the cache goes through the same slots (and so every
// later write goes where it would). Any doubt (a block the views do not give,
// bytes a walk would refuse) leaves the chain to the walk.
class BatchPlan {
 public:
  // False: no plan (one thread, no views, no memory); every chain is walked.
  bool Make(const std::vector<WordEntry>& batch, const ChainRemovalSet& removed, int32_t lowest, int32_t bound) {
    const int threads = Chain_Decode_Threads();
    if (threads < 2 || batch.size() < 64) return false;
    BlkSnapshot blocks = Blk_Snapshot();
    if (!blocks.Ready()) return false;
    const int64_t limit = Chain_Store_Blocks().Block_Limit();
    try {
      reads_.assign(batch.size(), Reads{});
      parts_.assign(static_cast<size_t>(threads), {});
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&](int part) {
      try {
        NoBlocks none;
        ChainReader reader(none);
        std::vector<TReference> refs(kChainMaxNibbles / 3 + 1);
        std::vector<int32_t>& out = parts_[static_cast<size_t>(part)];
        size_t released_at = 0;  // blocks read when the snapshot last let its pages go
        for (;;) {
          if (out.size() > released_at + BlkSnapshot::kPagesPerRelease) {
            blocks.Release_Pages();
            released_at = out.size();
          }
          const size_t from = next.fetch_add(64, std::memory_order_relaxed);
          if (from >= batch.size() || failed.load(std::memory_order_relaxed)) return;
          for (size_t k = from; k < std::min(batch.size(), from + 64); ++k) {
            const size_t at = out.size();
            if (Plan(batch[k].head, blocks, reader, refs.data(), removed, lowest, bound, limit, out)) {
              reads_[k] = Reads{part, static_cast<int32_t>(at), static_cast<int32_t>(out.size() - at)};
            } else {
              out.resize(at);
            }
          }
        }
      } catch (const std::bad_alloc&) {
        failed.store(true, std::memory_order_relaxed);
      }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
      try {
        pool.emplace_back(work, t);
      } catch (const std::system_error&) {
        break;
      }
    }
    work(0);
    for (std::thread& t : pool) t.join();
    return !failed.load();
  }

  // The blocks the walk of chain k reads, when it leaves the chain as it is.
  bool Unchanged(size_t k, const int32_t*& blocks, int32_t& count) const {
    const Reads& r = reads_[k];
    if (r.part < 0) return false;
    blocks = parts_[static_cast<size_t>(r.part)].data() + r.at;
    count = r.count;
    return true;
  }

 private:
  struct Reads {
    int part = -1;  // -1: the walk changes the chain (or may)
    int32_t at = 0, count = 0;
  };

  // The walk of Chain_Remove down the chain from head, decoding each block as
  // a reader does: true when it removes nothing, with the blocks it reads.
  static bool Plan(int32_t head, const BlkSnapshot& blocks, ChainReader& reader, TReference* refs,
                   const ChainRemovalSet& removed, int32_t lowest, int32_t bound, int64_t limit,
                   std::vector<int32_t>& out) {
    int64_t last = -1;  // the document of the last reference, -1 before the first
    for (int32_t b = head, n = 0;; ++n) {
      if (b <= 0 || n >= limit) return false;
      const uint8_t* bytes = nullptr;
      int16_t length = 0;
      int32_t count = 0;
      if (!blocks.Read(b, bytes, length) || length < 2 ||
          !reader.Decode_Block_Quietly(bytes, length, last < 0, refs, count) || count == 0)
        return false;
      out.push_back(b);
      // An older block's documents count down from the last one before it.
      const int64_t before = last;
      for (int32_t i = 0; i < count; ++i) {
        const int64_t doc = before < 0 ? int64_t{refs[i].document}
                                       : before - (int64_t{kChainRelativeBase} - refs[i].document);
        if (doc < 1 || doc > bound) return false;
        if (doc >= lowest && removed.Test(static_cast<int32_t>(doc))) return false;
        if (doc < lowest) return true;  // the walk stops here
        last = doc;
      }
      const uint16_t header = LoadU16(bytes);
      if (header & kChainNoLink) return true;  // the oldest block
      if (length < 6) return false;
      b = LoadI32(bytes + 2);
    }
  }

  std::vector<Reads> reads_;
  std::vector<std::vector<int32_t>> parts_;
};

// The word walk of both removals; remove(head) cuts one chain. With the
// removed documents as a set, each batch is planned first (BatchPlan).
template <class Remove>
void RemoveFromChains(TVtreeHandle& words, const uint8_t* signature, const Remove& remove, bool progress,
                      const ChainRemovalSet* removed = nullptr, int32_t lowest = 0, int32_t bound = 0) {
  DeindexState& d = Del();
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
    const bool planned = removed && plan.Make(batch, *removed, lowest, bound);
    for (size_t k = 0; k < batch.size(); ++k) {
      WordEntry& e = batch[k];
      const int32_t* reads = nullptr;
      int32_t count = 0;
      ChainRemoval r;
      if (planned && plan.Unchanged(k, reads, count)) {
        for (int32_t i = 0; i < count; ++i) Blk_Touch_Block(reads[i]);
        r.head = e.head;
      } else {
        r = remove(e.head);
      }
      if (r.failed || Err_Flag()) break;
      e.removed = r.removed;
      e.new_head = r.head;
      d.removed_refs += r.removed;
      if (progress && ((++n & 15) == 0 || r.removed)) Del_Tick();
    }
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

void Del_Start_Timer() {
  DeindexState& d = Del();
  d.removed_refs = 0;
  d.start_ms = Clock_Milliseconds();
  d.last_tick_ms = d.start_ms - kDelTickMs;
  d.interrupted = false;
  Msg_Send_Data('C', nullptr, 0);
}

void Del_Tick() {
  DeindexState& d = Del();
  const int32_t now = Clock_Milliseconds();
  if (Clock_Elapsed(d.last_tick_ms, now) < static_cast<uint32_t>(kDelTickMs)) return;
  d.last_tick_ms = now;
  SendD();
}

int32_t Del_References_Removed() { return Del().removed_refs; }

void Del_Remove_Documents() {
  DeindexState& d = Del();
  d.holding = true;
  d.interrupted = false;
  struct Release {
    ~Release() { Del().holding = false; }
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

namespace {

constexpr size_t kDelSingleBatch = 100;

struct SingleRemovalState {
  std::vector<int32_t> batch;
  uint8_t signature[kDocSignatureBytes] = {};
  int32_t last = 0;  // the document of the last single removal
  int64_t indexed = 0;  // the references the batch's records count
  mutable DelSingleProgress progress;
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
  if (!RemoveRecord(doc, r, st.signature, &words, &indexed)) return 0;
  st.batch.push_back(doc);
  st.indexed += indexed;
  st.last = doc;
  st.progress.words = r.IndexedWords();
  return 1;
}

void Del_Complete_Deconcording() {
  SingleRemovalState& st = Single();
  if (!st.batch.empty() && !Err_Flag()) {
    const int32_t lowest = *std::min_element(st.batch.begin(), st.batch.end());
    const int32_t refs_before = Del().removed_refs;
    Del_Remove_From_Chains(Db_Word_Tree(), st.signature, lowest, Db_Record_Count(), &InBatch, &st, false);
    if (!Err_Flag()) CheckRemovedReferences(Del().removed_refs - refs_before, st.indexed);
  }
  st.batch.clear();
  st.indexed = 0;
  Db_Sig_Clear(st.signature);
}

DelSingleProgress Del_Single_Progress() { return Single().progress; }

}  // namespace kelm
