/*
 * Collects references in a pool, spills them as sorted runs and merges the runs into the
 * occurrence chains and the word tree. Start must come first; after that Batch_Full chooses
 * between writing another run and a full Flush, which writes the pool as a last run and calls
 * Merge_Runs. The merge takes the smallest key over all run cursors, so a word's references from
 * every run reach one ChainAppender before the tree is told the new head. Once failed_ is set,
 * later batches are dropped and Flush does nothing.
 */
#include "engine/index/update/index_merge.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/index/store/block_store.h"
#include "engine/index/chains/nibble_number.h"
#include "engine/index/chains/nibble_window.h"
#include "engine/index/chains/chain_appender.h"
#include "engine/lists/merge_tournament.h"
#include "platform/fs/file_ops.h"

namespace kelm {
namespace {

constexpr int32_t kCommonRecordSize = 21;  // string[20] with its length byte

// Keeps the folder's own separator style: "C:\SWAP" gets a backslash, "/tmp" a slash, and a folder
// that already ends in either gets nothing. An empty folder yields the bare name, relative to the
// current directory.
std::string Join(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '\\' || last == '/') return folder + name;
  return folder + (folder.find('\\') == std::string::npos ? "/" : "\\") + name;
}

// Turns a DOS-style folder into a native path before asking: "C:\SWAP" becomes "/SWAP", and "C:"
// alone becomes "/". A failed call gives 0, which Batch_Full takes as unknown.
int64_t StatvfsFree(const std::string& folder) {
  struct statvfs s {};
  std::string native = folder.empty() ? "." : folder;
  std::replace(native.begin(), native.end(), '\\', '/');
  if (native.size() >= 2 && native[1] == ':') native = native.substr(2);
  if (native.empty()) native = "/";
  if (statvfs(native.c_str(), &s) != 0) return 0;
  return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
}

// The runs' current keys in a tournament: the winner is the smallest key,
// ties to the oldest run. The key's first 8 bytes as a big-endian number
// decide most comparisons without a compare of the bytes.
class RunTournament {
 public:
  explicit RunTournament(int32_t runs) : items_(static_cast<size_t>(runs)), play_(runs, First{&items_}) {}
  // The run's current key; empty when the run has ended.
  void Set(int32_t run, std::string_view key) {
    // Only a view of the key is kept, so the caller's string must stay alive and unchanged while
    // the run takes part in comparisons. Set does not reorder anything; Build or Replay must
    // follow.
    items_[static_cast<size_t>(run)] = Item{Key_Sort_Prefix(key), key, !key.empty()};
  }
  void Build() { play_.Build(); }
  // The run with the smallest key, -1 when every run has ended.
  int32_t Winner() const {
    const int32_t w = play_.Winner();
    // The tournament still names a run when all have ended, so the winner's live flag is what
    // tells the end of the merge.
    return w >= 0 && items_[static_cast<size_t>(w)].live ? w : -1;
  }
  void Replay(int32_t run) { play_.Replay(run); }

 private:
  struct Item {
    uint64_t prefix = 0;
    std::string_view key;
    bool live = false;
  };
  struct First {
    const std::vector<Item>* items;
    bool operator()(int32_t a, int32_t b) const {
      const Item& x = (*items)[static_cast<size_t>(a)];
      const Item& y = (*items)[static_cast<size_t>(b)];
      // A live run beats an ended one, and of two ended runs neither comes first, which keeps the
      // ordering strict.
      if (!x.live || !y.live) return x.live;
      if (x.prefix != y.prefix) return x.prefix < y.prefix;
      return x.key != y.key ? x.key < y.key : a < b;
    }
  };

  // play_ compares through a pointer to items_, so items_ is declared first and is built before
  // it.
  std::vector<Item> items_;
  MergeTournament<First> play_;
};

}  // namespace

// ---- the batch ----

IndexBatch::IndexBatch(ChainWordTree& tree, IndexMergeHooks hooks, int32_t pages)
    : tree_(tree), hooks_(std::move(hooks)), pool_(pages) {}

IndexBatch::~IndexBatch() { runs_file_.Close(); }

bool IndexBatch::Load_Common_Words(const std::string& swap_folder) {
  // The common words pass through a work file so the block store can be
  // flushed (ending the open's update phase) before the run starts.
  const std::string path = Join(swap_folder, "KELMZUD1.$$$");
  plat::File f;
  plat::FileOptions o;
  o.access = plat::FileAccess::kReadWrite;
  o.create = plat::FileCreate::kCreateAlways;
  o.mode = 0600;
  o.no_follow = true;
  if (const int rc = f.Open(path, o); rc != 0) {
    Err_Report(kErrFileCreate, path);
    return false;
  }
  std::vector<std::string> keys;
  tree_.Common_Keys(keys);
  std::vector<uint8_t> out;
  out.reserve(keys.size() * kCommonRecordSize);
  for (const auto& k : keys) {
    // One record is a length byte and up to 20 characters, padded with zeros. "\1THE" is stored as
    // 4, 1, 'T', 'H', 'E'; reading it back skips the length and the mark and adds the three
    // characters "THE".
    uint8_t rec[kCommonRecordSize] = {};
    const size_t len = std::min<size_t>(k.size(), 20);
    rec[0] = static_cast<uint8_t>(len);
    std::memcpy(rec + 1, k.data(), len);
    out.insert(out.end(), rec, rec + kCommonRecordSize);
  }
  size_t done = 0;
  int rc = out.empty() ? 0 : f.Write(out.data(), out.size(), &done);
  if (rc != 0 || done != out.size()) {
    Err_Report(kErrIO, "Preclose error on " + path + " rc=" + std::to_string(rc));
    return false;
  }
  if (Blk_Is_Open()) Blk_Flush_All();
  if (Err_Flag()) return false;
  if (f.Seek(0, 0) != 0) {
    Err_Report(kErrCannotOpen, "KELMZUD1.$$$");
    return false;
  }
  common_.Clear();
  for (;;) {
    uint8_t rec[kCommonRecordSize];
    rc = f.Read(rec, sizeof rec, &done);
    // Reading nothing at a record boundary is the normal end; a partial record or a length outside
    // 1 to 20 is reported as a read error.
    if (rc == 0 && done == 0) break;
    if (rc != 0 || done != sizeof rec || rec[0] < 1 || rec[0] > 20) {
      Err_Report(kErrRead, "KELMZUD1.$$$");
      return false;
    }
    common_.Add(std::string_view(reinterpret_cast<const char*>(rec) + 2, rec[0] - 1u));
  }
  if (const int crc = f.Close(); crc != 0) {
    Err_Report(kErrIO, "Error closing " + path + " rc=" + std::to_string(crc));
    return false;
  }
  if (plat::DeleteFile(path) != 0) {
    Err_Report(kErrErase, "Error closing " + path);
    return false;
  }
  return true;
}

bool IndexBatch::Start(const std::string& swap_folder) {
  pool_.Clear();
  runs_.clear();
  refs_in_runs_ = 0;
  if (!Load_Common_Words(swap_folder)) return false;
  // A caller's own hook is kept; the file system is asked only when none was given.
  if (!hooks_.free_bytes) hooks_.free_bytes = [swap_folder] { return StatvfsFree(swap_folder); };
  run_path_ = Join(swap_folder, "KELM.$1$");
  return runs_file_.Create(run_path_);
}

void IndexBatch::Erase_Work_Files() {
  if (!runs_file_.Is_Open()) return;
  runs_file_.Close();
  plat::DeleteFile(run_path_);
}

// Merges when one more run would be too many or when the estimated need exceeds nine tenths of the
// free space. With 4 pages the limit is at most 3 runs, so the fourth full pool causes a merge.
// With 400000 bytes free the limit is 360000, below kMergeSlackBytes alone, so every call merges.
void IndexBatch::Batch_Full(int64_t records2, int64_t records3) {
  int64_t free = hooks_.free_bytes ? hooks_.free_bytes() : 0;
  if (free <= 0) free = 2147483647;
  const int64_t need = 4296 * runs_file_.Records() + 1133 * records2 + 24 * records3 +
                       2 * refs_in_runs_ + 4096 * int64_t{pool_.Pages()} + kMergeSlackBytes;
  if (Runs() >= std::min(pool_.Pages() - 1, kRunMaxRuns) || need > (free / 10) * 9)
    Flush(true);
  else
    Write_Run();
}

// Empties the pool whether or not the write succeeds. The run's first record is remembered for its
// cursor, and refs_in_runs_ is passed along to be raised by the references written.
void IndexBatch::Write_Run() {
  if (failed_) {
    pool_.Clear();
    return;
  }
  Stage('F');
  const int64_t first = runs_file_.Write_Run(pool_, refs_in_runs_, hooks_.stop);
  pool_.Clear();
  if (first < 0) {
    // The batch's references are lost: no merge may follow.
    failed_ = true;
    return;
  }
  runs_.push_back(first);
  Stage('F');
}

// For errors after Blk_Begin_Update: the chains may be partly changed, so the index keeps its mark
// as well as the batch being failed.
void IndexBatch::Fail_Update() {
  failed_ = true;
  Blk_Mark_Update_Failed();
}

void IndexBatch::Flush(bool intermediate) {
  (void)intermediate;  // the caller makes the backups of intermediate merges
  if (failed_) return;
  Write_Run();
  // Nothing of the index has changed yet: a failure here loses the batch but
  // leaves the index as it was.
  if (failed_ || Err_Flag()) {
    failed_ = true;
    return;
  }
  Blk_Begin_Update();
  if (Err_Flag()) return Fail_Update();
  Stage('F');
  // The document records are stored before any chain that refers to them.
  if (hooks_.store_documents) hooks_.store_documents();
  if (Err_Flag()) return Fail_Update();
  Merge_Runs();
  if (Err_Flag()) return Fail_Update();
  Stage('F');
  Blk_Flush_All();
  if (Err_Flag()) return Fail_Update();
  // The index has already been flushed here, so a failure only stops this batch and does not mark
  // the index as failed. Without the truncation, merged references would remain in the run file.
  if (!runs_file_.Truncate()) {
    failed_ = true;
    return;
  }
  runs_.clear();
  refs_in_runs_ = 0;
  ++stats_.merges;
}

// Has no result of its own: it returns early on an error and Flush learns of it from the error
// flag. The run file is left alone, since Flush clears it only after the index is flushed.
void IndexBatch::Merge_Runs() {
  stats_.to_merge = refs_in_runs_;
  stats_.merged = 0;
  stats_.new_words = 0;
  if (refs_in_runs_ == 0) return;
  Stage('G');
  Stage('H');
  const int32_t k = Runs();
  std::vector<std::unique_ptr<RunFile::Cursor>> cursors;
  std::vector<std::string> keys(static_cast<size_t>(k));
  RunTournament runs(k);
  for (int32_t r = 0; r < k; ++r) {
    cursors.push_back(std::make_unique<RunFile::Cursor>(runs_file_, runs_[static_cast<size_t>(r)]));
    if (!cursors.back()->Read_Key(keys[static_cast<size_t>(r)])) return;
    runs.Set(r, keys[static_cast<size_t>(r)]);
  }
  runs.Build();
  ChainAppender chain;
  std::string word;
  bool have_word = false;
  // Closes the current word: the chain must be finished before its head block and the number of
  // added references can go to the tree.
  auto complete = [&]() {
    const int32_t head = chain.Finish();
    if (Err_Flag()) return;
    tree_.Insert(word, head, chain.Added());
  };
  int32_t last_tick = Msg_Tick();
  for (;;) {
    if (Err_Flag()) return;
    const int32_t r = runs.Winner();
    if (r < 0) break;
    std::string& key = keys[static_cast<size_t>(r)];
    // The same key from a later run continues the open chain. If ALPHA is in runs 0, 1 and 2, ties
    // give them in that order, so the chain receives the oldest references first and the tree gets
    // a single Insert.
    if (!have_word || key != word) {
      if (have_word) {
        complete();
        if (Err_Flag()) return;
        // Progress goes out between words only: an interrupt from the host's
        // handler then stops the merge with every word's chain and tree item
        // consistent.
        if (const int32_t now = Msg_Tick(); now != last_tick) {
          last_tick = now;
          Stage('H');
          if (Err_Flag()) return;
        }
      }
      // A copy is needed, because key is overwritten when this run's next key is read.
      word = key;
      have_word = true;
      int32_t data = 0, field = 0;
      // Only a positive data reference names an existing chain; otherwise a chain is begun at 0
      // and the word counts as new.
      if (tree_.Find(word, data, field) && data > 0) {
        chain.Begin(data, word);
      } else {
        chain.Begin(0, word);
        ++stats_.new_words;
      }
      if (Err_Flag()) return;
    }
    RunFile::Cursor& c = *cursors[static_cast<size_t>(r)];
    for (;;) {
      uint8_t count = 0;
      if (!c.Read(&count, 1)) return;
      // A zero count byte ends the entries of this key; the run's next key follows it.
      if (count == 0) break;
      // The entry lies 8 bytes in, so that a window of 16 nibbles ends on it.
      uint8_t buffer[8 + kPoolEntryMaxNibbles / 2 + 1] = {};
      const uint8_t* bytes = buffer + 8;
      // Two nibbles share a byte, so an entry of 9 nibbles takes 5 bytes. The count is checked
      // before the read, as the buffer has room for kPoolEntryMaxNibbles only.
      if (count > kPoolEntryMaxNibbles || !c.Read(buffer + 8, (count + 1) / 2)) {
        if (!Err_Flag()) Err_Report(kErrRead, "KELM.$1$");
        return;
      }
      uint32_t doc = 0, para = 0, wrd = 0;
      int32_t p = count + 16;
      NibTriple t;
      // Numbers are read from the entry's end towards its start. The 8 bytes in front are 16
      // nibbles, so stopping at exactly 16 means that the three numbers used up the whole entry;
      // with a count of 9, p starts at 25.
      if (Nib_Window_Triples(buffer, p, &t, 1) == 1 && t.next == 16) {
        doc = t.first;
        para = t.second;
        wrd = t.third;
        p = 0;
      } else {  // nibble by nibble, as the window leaves it (and any fault) to
        p = count;
        doc = Db_Read_Nibble_Number(bytes, p);
        para = Db_Read_Nibble_Number(bytes, p);
        wrd = Db_Read_Nibble_Number(bytes, p);
      }
      // A remainder in p means the entry is not exactly three numbers. The range tests come before
      // the casts below, which would otherwise cut a damaged value to a plausible one.
      if (p != 0 || doc < 1 || doc > 0x7FFFFFFF || para > 0xFFFF || wrd > 0xFFFF) {
        Err_Report(kErrRead, "KELM.$1$");
        return;
      }
      chain.Add(static_cast<int32_t>(doc), static_cast<uint16_t>(para), static_cast<uint16_t>(wrd));
      if (Err_Flag()) return;
      ++stats_.merged;
    }
    // This reads into the string the tournament views, so Set must renew the view and prefix
    // before Replay compares them. An empty key marks the run as ended.
    if (!c.Read_Key(key)) return;
    runs.Set(r, key);
    runs.Replay(r);
  }
  // A word is otherwise completed only when the next one begins, so the last one is completed
  // here.
  if (have_word) complete();
  if (Err_Flag()) return;
  Stage('E');
  Stage('F');
}

}  // namespace kelm
