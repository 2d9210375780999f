// REBUILD / OPTIMIZE: copy the index out, load it back into new files beside
// the old ones, then put the new files in place.
#include "engine/index/index_rebuild.h"

#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/index_config.h"
#include "engine/core/paths.h"
#include "engine/index/admin_commands.h"
#include "engine/index/block_store.h"
#include "engine/index/database.h"
#include "engine/index/document_table.h"
#include "engine/index/index_file.h"
#include "engine/index/index_header.h"
#include "engine/index/occurrence_chain.h"
#include "engine/index/rollback_journal.h"
#include "engine/index/tag_chain.h"
#include "engine/index/vocabulary_tree.h"
#include "platform/fs/disk.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

// The new files stand in the index's own folder under this stem, so installing them takes only
// renames.
constexpr char kNewStem[] = "KELMRB";
constexpr char kReadyMarker[] = "KELMRB.RDY";
constexpr const char* kIndexExtensions[] = {".IXA", ".IXB", ".IXC"};
constexpr int kTitleWidth = 48;

// Zero means that no test value is set and the disk is asked instead.
uint64_t& FreeSpaceForTest() {
  static uint64_t bytes = 0;
  return bytes;
}

// data is the head of the old reference chain or kChainCommonWord. field is one less than the
// count handed to the tree on reload.
struct WordCopy {
  ShortString key;
  int32_t data = 0;
  int32_t field = 0;
  std::vector<TReference> refs;  // newest first, documents renumbered
};

// The position in IndexCopy::docs plus one is the document's new number, so the order of that
// vector must not change after extraction.
struct DocCopy {
  TDocumentRecord record;
  std::vector<uint8_t> tags;  // 24 bytes per checkpoint
};

struct NameCopy {
  ShortString key;
  int32_t doc = 0;  // new number
};

struct IndexCopy {
  TIndexHeader header;
  std::vector<WordCopy> words;
  std::vector<DocCopy> docs;
  std::vector<NameCopy> names;
};

// A step's progress: its padded title as a message line, the percentage as a
// report line whenever it changes, the count and " Done" at the end.
class Step {
 public:
  // A base below 1 becomes 1, since At divides by it and an empty index gives 0.
  Step(std::string_view title, int64_t base) : title_(title), base_(base > 0 ? base : 1) {
    if (title_.size() < kTitleWidth) title_.append(kTitleWidth - title_.size(), '.');
    Msg_Line(title_);
  }
  // With a base of 2000, i = 50 gives 2 and the line ends in " 2%"; calls up to i = 59 then send
  // nothing. last_ starts at -1 so that 0 percent is reported too.
  void At(int64_t i) {
    const int pct = static_cast<int>(i * 100 / base_);
    if (pct == last_) return;
    last_ = pct;
    std::string p = std::to_string(pct);
    if (p.size() < 2) p.insert(0, 1, ' ');
    Msg_Send_Report(title_ + p + "%");
  }
  void Done(int64_t count) { Msg_Send_Report(title_ + std::to_string(count) + " Done"); }

 private:
  std::string title_;
  int64_t base_;
  int last_ = -1;
};

// No separator is added, so a folder that is not empty must already end in one.
std::string At(const ShortString& folder, std::string_view name) { return folder.str() + std::string(name); }

void RemoveNewFiles(const ShortString& folder) {
  for (const char* ext : kIndexExtensions) plat::DeleteFile(At(folder, std::string(kNewStem) + ext));
}

// Writes the file's data to the device; 0 or the failing step's code.
int SyncFile(const std::string& path) {
  plat::File f;
  int rc = f.Open(path, plat::FileOptionsFromMode(0x12));
  if (rc != plat::kFsOk) return rc;
  rc = f.Flush();
  // The file is closed even when the flush failed, and the flush's code is the one returned.
  const int closed = f.Close();
  return rc != plat::kFsOk ? rc : closed;
}

// Fills the copy from the open old index. Documents come before names and references because both
// are translated through the renumber table that the document pass builds.
bool Extract(IndexCopy& c) {
  c.header = Blk_Header();
  TVtreeHandle& words = Db_Word_Tree();
  {
    Step step("Extracting Words", Blk_Get_Key_Count(1));
    int64_t n = 0;
    if (!Vtree_Walk_All_Keys(words, [&](const ShortString& key, int32_t data, int32_t field) {
          c.words.push_back({key, data, field, {}});
          step.At(++n);
          return true;
        }))
      return false;
    step.Done(n);
  }

  const int32_t records = Dt_Record_Count();
  // Indexed by old number, with 0 for a record that holds no document. If record 2 of 4 is empty,
  // records 1 to 4 map to 1, 0, 2 and 3.
  std::vector<int32_t> renumber(static_cast<size_t>(records) + 1, 0);
  {
    Step step("Extracting Documents", records);
    for (int32_t i = 1; i <= records; ++i) {
      DocCopy d;
      if (!Dt_Read(i, d.record)) return false;
      step.At(i);
      if (d.record.Empty()) continue;
      const int32_t tag_head = d.record.I32(TDocumentRecord::kTagHead);
      if (tag_head != 0 && !Tag_Read_Chain(tag_head, d.tags)) return false;
      // The old head means nothing in the new files; Reload stores the tags again and sets a new
      // one.
      d.record.SetI32(TDocumentRecord::kTagHead, 0);
      c.docs.push_back(std::move(d));
      renumber[static_cast<size_t>(i)] = static_cast<int32_t>(c.docs.size());
    }
    step.Done(static_cast<int64_t>(c.docs.size()));
  }

  {
    if (!Vtree_Walk_All_Keys(Db_Name_Tree(), [&](const ShortString& key, int32_t data, int32_t) {
          // The range test must come first, as it keeps the lookup inside renumber. Names of empty
          // records are left out.
          if (data >= 1 && data <= records && renumber[static_cast<size_t>(data)] != 0)
            c.names.push_back({key, renumber[static_cast<size_t>(data)]});
          return true;
        }))
      return false;
  }

  {
    Step step("Extracting References", static_cast<int64_t>(c.words.size()));
    int64_t total = 0, n = 0;
    for (WordCopy& w : c.words) {
      step.At(++n);
      // Such words keep an empty refs; Reload tells the common ones from the rest by data.
      if (w.data == kChainCommonWord || w.data <= 0) continue;
      ChainReader reader;
      reader.Open(w.data);
      TReference ref;
      bool dropped = false;
      while (reader.Next(ref)) {
        // A reference to a record that holds no document points at nothing.
        if (ref.document < 1 || ref.document > records || renumber[static_cast<size_t>(ref.document)] == 0) {
          dropped = true;
          continue;
        }
        ref.document = renumber[static_cast<size_t>(ref.document)];
        w.refs.push_back(ref);
      }
      // Next also returns false on an error, so the end of the loop alone does not prove that the
      // chain was read to its end.
      if (Err_Flag() || reader.Corrupt()) return false;
      // Five references with two dropped leave field at 2, which Reload passes on as a count of 3.
      if (dropped) w.field = static_cast<int32_t>(w.refs.size()) - 1;
      total += static_cast<int64_t>(w.refs.size());
    }
    step.Done(total);
  }
  return !Err_Flag();
}

// The settings, statistics and creation stamp the rebuilt index keeps.
void CarryHeader(const TIndexHeader& old, TIndexHeader& h, int32_t documents) {
  // Only the listed ranges are copied. The rest of the header belongs to the new files and must
  // keep the values they were created with.
  auto copy = [&](int off, int n) {
    for (int i = 0; i < n; ++i) h.bytes[off + i] = old.bytes[off + i];
  };
  copy(TIndexHeader::kCreated, 4);
  copy(TIndexHeader::kCharClass, 256);
  copy(TIndexHeader::kReserved, 28);
  // This is the number of documents copied, not the old header's count.
  h.SetI32(TIndexHeader::kDocumentCount, documents);
  copy(TIndexHeader::kTotalWords, 4);
  copy(TIndexHeader::kIndexedWords, 4);
  copy(TIndexHeader::kCommonWords, 2);
  copy(TIndexHeader::kDrive, 4);  // the drive letter and the int16 beside it
  copy(TIndexHeader::kTitleChecksum, 2);
  copy(TIndexHeader::kDateRecognition, 5);
  copy(TIndexHeader::kLanguage, 1);
  copy(TIndexHeader::kCodePage, 2);
}

// Loads the copy into new, empty files KELMRB.* of the folder.
bool Reload(const IndexCopy& c, const ShortString& folder) {
  const std::string base = At(folder, kNewStem);
  // Clears away what an interrupted rebuild may have left under these names.
  RemoveNewFiles(folder);
  Blk_Create_Files(base);
  if (Err_Flag()) return false;
  Blk_Request_Large_Cache();
  Blk_Open_Files(base, true, kShareExclusive);
  if (Err_Flag()) {
    Blk_Close_Files();
    return false;
  }
  TVtreeHandle words, names;
  Vtree_Create(words, 1);
  Vtree_Create(names, 2);
  Dt_Create(base + ".IXC");
  CarryHeader(c.header, Blk_Header(), static_cast<int32_t>(c.docs.size()));
  Msg_Blank_Lines(1);
  Msg_Line("Database reinitialised");
  Msg_Blank_Lines(1);
  Blk_Begin_Update();

  // Common words have no chain and keep this value as their head; words with references get theirs
  // from chain.Finish below.
  std::vector<int32_t> heads(c.words.size(), kChainCommonWord);
  if (!Err_Flag()) {
    int64_t total = 0;
    for (const WordCopy& w : c.words) total += static_cast<int64_t>(w.refs.size());
    Step step("Reloading References", total);
    int64_t done = 0;
    for (size_t i = 0; i < c.words.size() && !Err_Flag(); ++i) {
      const WordCopy& w = c.words[i];
      if (w.refs.empty()) continue;
      ChainAppender chain;
      chain.Begin(0, w.key.view());
      // refs is newest first and the chain is built from the oldest on, so the vector is walked
      // backwards: documents read as 9, 5, 2 are added as 2, 5, 9.
      for (auto r = w.refs.rbegin(); r != w.refs.rend(); ++r) chain.Add(r->document, r->paragraph, r->word);
      heads[i] = chain.Finish();
      done += static_cast<int64_t>(w.refs.size());
      step.At(done);
    }
    step.Done(done);
  }
  if (!Err_Flag()) {
    Step step("Reloading Words", static_cast<int64_t>(c.words.size()));
    int64_t n = 0;
    for (size_t i = 0; i < c.words.size() && !Err_Flag(); ++i) {
      const WordCopy& w = c.words[i];
      // A word whose every reference went with its documents goes too.
      if (w.data != kChainCommonWord && w.refs.empty()) continue;
      ShortString key = w.key;
      // An insert that fails without raising an error is reported here, so that a word cannot go
      // missing unnoticed.
      if (!Vtree_Insert_Key(words, heads[i], w.field + 1, key) && !Err_Flag()) Err_Internal("HwRbuild-01");
      step.At(++n);
    }
    step.Done(n);
  }
  if (!Err_Flag()) {
    Step step("Reloading Document Names", static_cast<int64_t>(c.names.size()));
    int64_t n = 0;
    for (const NameCopy& name : c.names) {
      if (Err_Flag()) break;
      ShortString key = name.key;
      if (!Vtree_Insert_Key(names, name.doc, 1, key) && !Err_Flag()) Err_Internal("HwRbuild-02");
      step.At(++n);
    }
    step.Done(n);
  }
  if (!Err_Flag()) {
    Step step("Reloading Document Details", static_cast<int64_t>(c.docs.size()));
    int32_t k = 0;
    for (const DocCopy& d : c.docs) {
      if (Err_Flag()) break;
      TDocumentRecord record = d.record;
      if (!d.tags.empty()) {
        int32_t head = 0;
        // The size is in bytes and the call takes checkpoints: 48 bytes make 2.
        Tag_Store_Chain(head, d.tags.data(), static_cast<int32_t>(d.tags.size() / kDocTagSize));
        record.SetI32(TDocumentRecord::kTagHead, head);
      }
      // k must follow the order of c.docs from 1, because the references and names already loaded
      // carry those numbers.
      if (!Err_Flag() && !Dt_Write(++k, record)) Err_Report(kErrIO, "Writing Work File");
      step.At(k);
    }
    step.Done(k);
  }
  // From here the closing steps run after an error as well, so the files are free for
  // RemoveNewFiles.
  Blk_End_Update();
  Vtree_Close(words);
  Vtree_Close(names);
  Blk_Close_Files();
  if (!Dt_Flush() && !Err_Flag()) Err_Report(kErrIO, "Writing Work File");
  Dt_Close();
  // The files are synced only once they are closed, and before Install can write the marker that
  // declares them complete.
  if (!Err_Flag())
    for (const char* ext : kIndexExtensions)
      if (const int rc = SyncFile(base + ext); rc != 0 && !Err_Flag())
        Err_Report(kErrRebuildNotPerformed, "Error writing work file");
  return !Err_Flag();
}

// Puts the synced KELMRB.* files in place. The marker says they are complete:
// from there on an interrupted install is finished by the next open.
bool Install(const ShortString& folder) {
  {
    plat::File marker;
    int rc = marker.Open(At(folder, kReadyMarker), plat::FileOptionsFromMode(0x12, plat::FileCreate::kCreateAlways));
    if (rc == plat::kFsOk) rc = marker.Flush();
    const int closed = marker.Close();
    if (rc != plat::kFsOk || closed != plat::kFsOk) {
      // A marker left behind after a failed flush would make the next Rbld_Recover install these
      // files.
      plat::DeleteFile(At(folder, kReadyMarker));
      Err_Report(kErrRebuildNotPerformed, "Cannot create work files");
      return false;
    }
  }
  Idx_Test_Count_Write();
  // The normal install takes the same path as the recovery of an interrupted one.
  Rbld_Recover(folder.view());
  return !Err_Flag();
}

// Needs the old index open, since it adds up the sizes of its A and B files, its document records
// and a fixed reserve. A need of 2500000 bytes is reported as 2501k.
bool EnoughDiskSpace(const ShortString& folder) {
  int64_t required = 16384 + 4 * static_cast<int64_t>(Dt_Record_Count());
  for (char letter : {'A', 'B'}) required += Blk_File_Size(letter);
  required += static_cast<int64_t>(Dt_Record_Count()) * Dt_Record_Size();
  uint64_t free = FreeSpaceForTest();
  if (free == 0) {
    plat::DiskSpace space;
    if (plat::GetDiskSpace(folder.view(), &space) != 0) return true;  // unknown: the writes tell
    free = space.free_bytes;
  }
  if (static_cast<uint64_t>(required) < free) return true;
  Err_Report(kErrRebuildNotPerformed, std::to_string(required / 1000 + 1) + "k free disk space required");
  return false;
}

}  // namespace

void Rbld_Set_Free_Space_For_Test(uint64_t bytes) { FreeSpaceForTest() = bytes; }

// Can be repeated after a stop at any point. If only .IXA was moved, the next call finds no
// KELMRB.IXA, skips it and moves the other two. A failed rename leaves the marker, so a later call
// tries again.
void Rbld_Recover(std::string_view where) {
  const ShortString folder = where.empty() ? Path_Current_Dir() : ShortString(where);
  const std::string marker = At(folder, kReadyMarker);
  if (!plat::FileExists(marker)) return;
  for (const char* ext : kIndexExtensions) {
    const std::string from = At(folder, std::string(kNewStem) + ext);
    if (!plat::FileExists(from)) continue;  // already in place
    if (plat::RenameFile(from, At(folder, std::string("KELM") + ext), true) != 0) {
      Err_Report(kErrRebuildNotPerformed, "Cannot put the rebuilt index in place: " + from);
      return;
    }
    Idx_Test_Count_Write();
  }
  // The marker goes last; without it, a stop between two renames would leave old and new files
  // mixed with nothing to finish the job.
  plat::DeleteFile(marker);
}

void Rbld_Optimize() {
  if (Zud_Word(2).view() == "CD") {
    Err_Report(kErrFailure, "OPTIMIZE CD is not available in this build");
    return;
  }
  const ShortString folder = Path_Current_Dir();
  if (Db_Cfg_Has_Includes((folder + kCfgFileName).view())) {
    Err_Report(kErrNotice, "Cannot update a chained index, access each link individually");
    return;
  }
  // A finished but only partly installed rebuild must be completed first, because Reload begins by
  // deleting the KELMRB files.
  Rbld_Recover(folder.view());
  if (Err_Flag()) return;
  IndexCopy copy;
  {
    // The journal is the update lock; nothing writes the old files.
    JnlScope lock((folder + "KELM").view(), JnlKind::kRollback);
    if (!lock.begun()) return;
    Db_Set_Folder("");
    Db_Open(false, kShareUpdate);
    if (Err_Flag()) return;
    Msg_Line("Optimizing Database...");
    Msg_Blank_Lines(1);
    // This refers to the block store's current header, which Reload replaces with the new file's;
    // Extract therefore keeps its own copy.
    const TIndexHeader& h = Blk_Header();
    if (h.bytes[TIndexHeader::kPacked] == 1) {
      Err_Report(kErrNotice, "Index has been CD-Optimized and cannot be updated. Recreate.");
    } else if (h.bytes[TIndexHeader::kUpdating] != 0) {
      Err_Report(kErrCorruptIndex, "The index is incomplete; rebuild not performed");
    } else if (EnoughDiskSpace(folder)) {
      Extract(copy);
    }
    // The old index is closed before Reload, which opens the new files through the same block
    // store; from here the data comes from copy alone.
    Db_Close();
    if (!Err_Flag()) Reload(copy, folder);
    if (Err_Flag()) {
      RemoveNewFiles(folder);
      return;
    }
    lock.commit();
  }
  // Another update may have begun since the lock went: its index stays.
  if (Jnl_Recover((folder + "KELM").view()) != JnlFound::kNone || Err_Flag()) {
    // The new files were built from the index as it was before that update, so installing them
    // would lose its changes.
    RemoveNewFiles(folder);
    if (!Err_Flag()) Err_Report(kErrNotExclusive, "   (update running)");
    return;
  }
  // The new files are not removed on failure here: once the marker stands, the next Rbld_Recover
  // needs them.
  if (!Install(folder)) return;
  Msg_Blank_Lines(1);
  Msg_Line("Optimize Complete.");
}

}  // namespace kelm
