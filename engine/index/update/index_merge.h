// Reference batches and the index merge: the references of an indexing run
// collect in the pool, spill as sorted runs to KELM.$1$ and are merged word by
// word into the occurrence chains, so each chain is touched once per merge.
// The run's common words (never indexed) are held in a bucket table.
//
// The merge picks the smallest current key over the runs, ties to the lowest
// (oldest) run; a tournament with the run number as tie-break gives that same
// order in place of a scan over all runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/index/update/reference_pool.h"
#include "engine/index/update/run_file.h"

namespace kelm {
constexpr int64_t kMergeSlackBytes = 400000;

// The word tree as the merge uses it (tree 1 of the vocabulary trees).
class ChainWordTree {
 public:
  virtual ~ChainWordTree() = default;
  // The word's data reference (head block, -1 for a common word) and field.
  virtual bool Find(std::string_view key, int32_t& data, int32_t& field) = 0;
  // After appending `added` references: a new word gets field added - 1, an
  // existing word adds `added` to its field and takes `head`.
  virtual void Insert(std::string_view key, int32_t head, int32_t added) = 0;
  // The keys from chr(1) on that begin with chr(1) and have data -1, in key order.
  virtual void Common_Keys(std::vector<std::string>& keys) = 0;
};

// The common words of the run, asked for every word read: a hash set.
class CommonWordTable {
 public:
  void Clear() { keys_.clear(); }
  void Add(std::string_view key) { keys_.emplace(key); }
  bool Contains(std::string_view key) const { return !keys_.empty() && keys_.find(key) != keys_.end(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> keys_;
};

// Callbacks of the concording run that a merge makes inside its update phase.
struct IndexMergeHooks {
  // Stores the waiting document records (and the live one) before the chains.
  std::function<void()> store_documents;
  // Free bytes on the swap folder's drive (0 or less: unknown).
  std::function<int64_t()> free_bytes;
  // Tested between words of a run being written.
  bool (*stop)() = nullptr;
  // Stages for the host messages: 'G' a merge starts, 'H' merge progress
  // (between words, at most once per tick), 'E' the merge's words are in,
  // 'F' reading statistics (after a run is written, around the merge).
  std::function<void(char stage)> stage;
};

struct IndexMergeStats {
  int64_t to_merge = 0;   // references waiting in runs when the merge began
  int64_t merged = 0;     // references merged by the last merge
  int32_t new_words = 0;  // words new to the tree in the last merge
  int32_t merges = 0;
};

class IndexBatch {
 public:
  IndexBatch(ChainWordTree& tree, IndexMergeHooks hooks = {}, int32_t pages = kPoolPages);
  ~IndexBatch();

  // Run start: the common words (through KELMZUD1.$$$ in the swap folder,
  // which ends the update phase the open began) and the empty KELM.$1$.
  bool Start(const std::string& swap_folder);
  // Run end (or after an error): closes and erases the work file.
  void Erase_Work_Files();

  bool Is_Common(std::string_view key) const { return common_.Contains(key); }
  void Add_Occurrence(std::string_view key, int32_t document, uint16_t paragraph, uint16_t word) {
    pool_.Add_Occurrence(key, document, paragraph, word);
  }
  ReferencePool& Pool() { return pool_; }
  bool Pool_Nearly_Full() const { return pool_.Nearly_Full(); }
  int64_t Pool_Bytes() const { return pool_.Pool_Bytes(); }

  // The pool filled up: a run, or a merge when the runs or the disk demand it.
  // records2/records3: records of the run's document and checkpoint files.
  void Batch_Full(int64_t records2 = 0, int64_t records3 = 0);
  void Write_Run();
  // All runs into the chains; the index is marked as being updated until the
  // merge has finished cleanly. An error or interrupt once the index has been
  // changed leaves the mark set for good (Blk_Mark_Update_Failed), and the
  // batch takes no further merges: its references are no longer all in runs.
  void Flush(bool intermediate);
  bool Failed() const { return failed_; }

  int32_t Runs() const { return static_cast<int32_t>(runs_.size()); }
  int64_t Refs_In_Runs() const { return refs_in_runs_; }
  const IndexMergeStats& Stats() const { return stats_; }

 private:
  void Merge_Runs();
  bool Load_Common_Words(const std::string& swap_folder);
  void Stage(char kind) {
    if (hooks_.stage) hooks_.stage(kind);
  }
  void Fail_Update();

  ChainWordTree& tree_;
  IndexMergeHooks hooks_;
  ReferencePool pool_;
  CommonWordTable common_;
  RunFile runs_file_;
  std::string run_path_;
  std::vector<int64_t> runs_;  // first record of each run, oldest first
  int64_t refs_in_runs_ = 0;
  IndexMergeStats stats_;
  bool failed_ = false;
};

}  // namespace kelm
