// The update run: scan (index open read-only), de-index the documents left
// marked (open for update), concord the queued documents (open for update).
#include "engine/index/update/update_run.h"

#include <optional>
#include <string>

#include "engine/core/clock.h"
#include "engine/core/error.h"
#include "engine/core/files/temp_files.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/files/paths.h"
#include "engine/index/command_words.h"
#include "engine/index/store/block_store.h"
#include "engine/index/store/index_file.h"
#include "engine/index/store/open_modes.h"
#include "engine/index/update/concording_run.h"
#include "engine/index/database/database.h"
#include "engine/index/update/deindexing.h"
#include "engine/index/database/doc_bitmap.h"
#include "engine/index/database/ocr_dictionary.h"
#include "engine/index/update/index_creation.h"
#include "engine/index/store/rollback_journal.h"
#include "engine/index/update/run_file.h"
#include "engine/index/scan/update_scanner.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

constexpr int64_t kDiskReserveBytes = 256000;

bool InCurrentFolder(const char* name) { return plat::FileExists((Path_Current_Dir() + name).view()); }

std::string IndexBase() { return Zud_Index_Base(); }

// A creation that did not finish (its journal was rolled back): the header's
// update byte says so, and there is nothing in it to keep.
bool CreationUnfinished() {
  plat::File f;
  if (f.Open((Path_Current_Dir() + "KELM.IXB").view(), plat::FileOptionsFromMode(kShareReaders)) != 0) return false;
  uint8_t b = 0;
  size_t done = 0;
  return f.ReadAt(TIndexHeader::kUpdating, &b, 1, &done) == 0 && done == 1 && b == kUpdatingCreation;
}

}  // namespace

std::string Zud_Index_Base() { return (Path_Current_Dir() + "KELM").str(); }

bool Zud_Check_Updatable(std::optional<JnlScope>& creation) {
  if (!InCurrentFolder(kCfgFileName)) {
    Err_Report(kErrFailure, kCfgMissingText);
    return false;
  }
  if (Db_Cfg_Has_Includes((Path_Current_Dir() + kCfgFileName).view())) {
    Err_Report(kErrNotice, "Cannot update a chained index, access each link individually");
    return false;
  }
  Jnl_Recover(IndexBase());
  if (Err_Flag()) return false;
  const bool whole = InCurrentFolder("KELM.IXA") && InCurrentFolder("KELM.IXB") && InCurrentFolder(kDocTableFileName);
  const bool unfinished = whole && CreationUnfinished();
  if (!whole || unfinished) {
    if (unfinished) Msg_Line("The index was not made whole the last time (its creation did not finish): it is made again");
    creation.emplace(IndexBase(), JnlKind::kCreation);
    if (!creation->begun()) return false;
    Zud_Create_Index();
    if (Err_Flag()) return false;
    Clock_Delay_Ms(1000);
  }
  return !Err_Flag();
}

void Zud_Refresh_Ocr_Dictionary() {
  // Always erased: switching the option off removes the dictionary.
  const ShortString folder = Path_Current_Dir();
  Ocr_Erase_Dictionary(folder.view());
  if (!Err_Flag() && Cfg().fuzzy_precompensation) Ocr_Build_Dictionary(folder.view(), Db_Word_Tree());
}

namespace {

// The integrity check before an update; one that another live update is
// changing is left to the open, which reports that update.
bool VerifyIndex(bool (*verify)()) {
  if (Jnl_Recover(IndexBase()) == JnlFound::kLive) return !Err_Flag();
  if (Err_Flag()) return false;
  Db_Set_Folder("");
  return verify();
}

void OpenIndex(bool for_update) {
  Db_Set_Folder("");
  Db_Open(for_update, kShareUpdate);
}

struct QueueCursor {
  ScanWorkFile& work;
  int64_t records;
};

int NextQueued(void* context, TScanRecord& rec) {
  QueueCursor& q = *static_cast<QueueCursor*>(context);
  if (q.work.Cursor() >= q.records) return 0;
  return q.work.Next(rec) ? 1 : -1;
}

// Concords every queued record; the caller has opened the index for update.
// Workers read documents ahead (IdxReadAhead); the checks of each document
// and its concording are made here, in scan order.
void ConcordQueue(ScanWorkFile& work, bool creating, bool holds_documents) {
  Idx_Start_Run(Scan_Counter(kScanNew) + Scan_Counter(kScanChanged));
  IdxRunStats& stats = Idx_Run_Stats();
  QueueCursor cursor{work, work.Records()};
  work.Rewind();
  {
    IdxReadAhead ahead;
    while (!Err_Flag()) {
      ahead.Fill(NextQueued, &cursor);
      if (ahead.Empty()) break;
      if (ahead.Front_Failed()) {
        Err_Report(kErrRead, "KELM.$$$");
        break;
      }
      const TScanRecord& rec = ahead.Front();
      const int64_t need = Idx_Pool_Bytes() + rec.FileSize() + Blk_Cache_Bytes() + kDiskReserveBytes;
      if (stats.free_disk > 0 && stats.free_disk < need) {
        // The fixed text names UPDATE; a creation says what it is.
        if (creating) Err_Report_Worded(kErrDiskShortage, "CREATE terminated early due to disk space shortage");
        else Err_Report(kErrDiskShortage, {});
        break;
      }
      if (Db_Record_Count() >= kMaxIndexRecords) {
        Err_Report(kErrMaxDocuments, {});
        break;
      }
      const int32_t number = ahead.Concord_Front();
      --stats.remaining;
      if (number == 0) ++stats.open_failures;
      else ++stats.documents_indexed;
      stats.words += stats.current_words;
      stats.current_words = 0;
      Idx_Show_Read_Stats();
    }
  }
  if (Err_Flag() || Zud_Word(2).view() == "NODB") {
    Idx_Erase_Work_Files();
  } else {
    Idx_Close_Run();
    Zud_Refresh_Ocr_Dictionary();
  }
  // A run that could read none of its documents did not do its work. Over an
  // index that holds documents, a file that would not open (already reported
  // by its line) does not fail every later update that has nothing else to do.
  if (!Err_Flag() && stats.documents_indexed == 0 && stats.open_failures > 0 && !holds_documents)
    Err_Report(kErrFailure, "Nothing could be indexed - " + std::to_string(stats.open_failures) +
                                    (stats.open_failures == 1 ? " document" : " documents") +
                                    " failed to open, the last with" +
                                    (stats.last_failure.empty() ? std::string(" an error") : " " + stats.last_failure));
}

// What an update's scan may send and still be sent again by a rebuild that
// takes its queue (some 30,000 lines); a scan that sends more is made again.
constexpr size_t kScanCallsKept = size_t{16} << 20;

// Whether rebuilding costs less than the update: de-indexing rewrites the
// blocks that hold the removed documents' references, which once most
// documents go is nearly every block, dearer than reading again the few that
// stay. So where fewer documents stay than go, and no fewer come than stay
// (the rebuild reads at most twice what the update reads), the index is made
// again; an update that only removes reads nothing and stays one.
bool RebuildIsCheaper(int32_t documents, int32_t to_remove, int64_t queued) {
  const int32_t kept = documents - to_remove;
  return documents > 0 && to_remove > 0 && kept < to_remove && queued > 0 && queued >= kept;
}

// Empties the index files in place under the run's journal: the cut saves
// every byte they held first, so that a rebuild that fails or dies rolls
// back to the index as it was.
bool CutIndexFiles() {
  for (const char* ext : {".IXA", ".IXB", ".IXC"}) {
    const std::string path = IndexBase() + ext;
    IndexFile f;
    int rc = f.Open(path, kShareUpdate, plat::FileCreate::kOpenExisting, false);
    if (rc == plat::kFsOk) rc = f.Truncate(0);
    const int closed = f.is_open() ? f.Close() : plat::kFsOk;
    if (rc == plat::kFsOk) rc = closed;
    if (rc != plat::kFsOk) {
      Err_Report(kErrWrite, std::string("KELM") + ext + " Rc=" + std::to_string(rc));
      return false;
    }
  }
  return true;
}

// The update made as a fresh CREATE would make it, inside the run's journal:
// the old files kept aside whole (or, where they cannot be, emptied in place),
// the index created again, the sources scanned and every document concorded.
// Where the update's scan met none of the index's documents (`scan`: what it
// sent), its queue is the one a scan of the new, empty index makes: that scan
// is not made again, and what it sent is sent in its place, its counters as
// they end over the empty index (the ones sent on ticks on the way left out:
// its count of documents to remove was the old index's).
void Rebuild(ScanWorkFile& work, bool held_documents, const HostCallLog* scan) {
  Msg_Line("Most documents changed: the index is made again");
  if (!Jnl_Set_Aside() && (Err_Flag() || !CutIndexFiles())) return;
  Zud_Create_Index();
  if (Err_Flag()) return;
  if (scan) {
    scan->Make_Again([](const DeferredCall& c) { return c.kind == DeferredCall::Kind::kSendData && c.host_kind == 'B'; });
    Scan_Send_Counts();
  } else {
    OpenIndex(false);
    if (Err_Flag()) {
      Db_Close();
      return;
    }
    Scan_Run(Zud_Word(2).view(), Zud_Word(3).view(), Zud_Word(4).view());
    Db_Close();
    Zud_Free_Doc_Bitmap();
  }
  if (Err_Flag() || work.Records() == 0) return;
  OpenIndex(true);
  // An UPDATE still, over an index that held documents.
  if (!Err_Flag()) ConcordQueue(work, false, held_documents);
  Db_Close();
}

}  // namespace

void Zud_Update(bool (*verify)()) {
  // The temporary files a killed run left go with this one, whether or not
  // it makes any of its own.
  Temp_Private_Folder_Native();
  std::optional<JnlScope> creation;
  if (!Zud_Check_Updatable(creation)) return;
  // An update builds on what the index holds and reads only part of it: an
  // index that CHECK fails is refused whole before anything changes. This
  // reads the index once more; a fresh one (inside a creation) needs nothing.
  if (!Jnl_Active() && !VerifyIndex(verify)) return;
  // Inside a CREATE's journal, a failure anywhere in this run marks it.
  std::optional<JnlScope> joined;
  const bool creating = Jnl_Active() || creation.has_value();
  if (Jnl_Active()) joined.emplace(IndexBase(), JnlKind::kRollback);
  OpenIndex(false);
  if (Err_Flag()) {
    Db_Close();
    return;
  }
  if (Blk_Is_Shared() && Blk_File_Size('A') > 6) {
    Blk_Lock_Block(1);
    const bool locked = !Err_Flag();
    if (locked) Blk_Unlock_Block(1);
    if (!locked) {
      Db_Close();
      return;
    }
  }
  ScanWorkFile& work = Scan_Work_File();
  struct EraseWork {
    ScanWorkFile& w;
    ~EraseWork() { w.Erase(); }
  } erase_work{work};

  const auto document_count = [] { return Blk_Is_Open() ? Blk_Header().I32(TIndexHeader::kDocumentCount) : 0; };
  // What the scan sends is kept where the update may turn out to be a rebuild.
  const bool may_rebuild =
      !Zud_Add_Flag() && !creating && Zud_Word(2).view() != "NODB" && !Blk_Is_Shared() && document_count() > 0;
  std::optional<HostCallLog> scan_calls;
  if (may_rebuild) scan_calls.emplace(kScanCallsKept);
  Scan_Run(Zud_Word(2).view(), Zud_Word(3).view(), Zud_Word(4).view());
  if (scan_calls) scan_calls->Stop();
  const int32_t documents = document_count();
  Db_Close();
  const int64_t queued = work.Records();
  const int32_t to_remove = documents - Scan_Counter(kScanKept);
  // De-indexing and concording change the index together: one journal
  // undoes both when the run fails or dies.
  std::optional<JnlScope> journal;
  if (!Err_Flag() && ((to_remove > 0 && !Zud_Add_Flag()) || queued > 0)) journal.emplace(IndexBase(), JnlKind::kRollback);
  if (!Err_Flag()) {
    Msg_Line("");
    if (to_remove <= 0 && queued == 0) Msg_Line("Indexes are up to date");
  }
  // A rebuild holds only what this scan read: not while a source it could
  // not read keeps its documents.
  const bool rebuilt =
      !Err_Flag() && may_rebuild && !Scan_Unread_Any() && RebuildIsCheaper(documents, to_remove, queued);
  if (rebuilt) {
    Zud_Free_Doc_Bitmap();
    const bool scan_stands = Scan_Counter(kScanKept) == 0 && Scan_Counter(kScanChanged) == 0 && scan_calls->Whole();
    Rebuild(work, documents > 0, scan_stands ? &*scan_calls : nullptr);
  } else if (!Err_Flag() && to_remove > 0 && !Zud_Add_Flag()) {
    Del_Start_Timer();
    OpenIndex(true);
    if (!Err_Flag()) {
      Blk_End_Update();
      Del_Remove_Documents();
      if (!Err_Flag() && queued > 0) Msg_Blank_Lines(3);
    }
    Db_Close();
    if (queued == 0) Msg_Line("Deindexing complete.");
  }
  scan_calls.reset();
  Zud_Free_Doc_Bitmap();
  if (!Err_Flag() && queued > 0 && !rebuilt) {
    OpenIndex(true);
    if (!Err_Flag()) ConcordQueue(work, creating, documents > 0);
    Db_Close();
  }
  work.Close();
  const bool ok = !Err_Flag();
  for (auto* scope : {&journal, &joined, &creation}) {
    if (*scope && ok) (*scope)->commit();
    scope->reset();
  }
  // The last word of a run that kept what it could not read.
  if (ok && !Err_Flag()) Scan_Report_Unread();
  Err_Set_Flag(false);
}

void Zud_Add(bool (*verify)()) {
  Zud_Set_Add_Flag(true);
  Zud_Update(verify);
}

}  // namespace kelm
