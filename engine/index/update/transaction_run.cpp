/*
 * Applies a file of transactions to an existing index, removing, adding, renaming and releveling
 * documents. Zud_Process_Transactions enters the index folder, checks the file, opens the index
 * under a rollback journal and calls Process. The records are read twice: First_Pass marks and
 * counts what must go, expiry and removal follow, then Second_Pass concords the new content.
 * Records carry no total length, so both passes must consume the same fields for each kind. The
 * error flag is tested between the steps, and the journal is committed only if it is still down at
 * the end.
 */
#include "engine/index/update/transaction_run.h"

#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/dos_date.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/core/files/temp_files.h"
#include "engine/index/store/block_store.h"
#include "engine/index/update/concording_run.h"
#include "engine/index/database/database.h"
#include "engine/index/update/deindexing.h"
#include "engine/index/database/doc_bitmap.h"
#include "engine/index/database/document_record.h"
#include "engine/index/store/rollback_journal.h"
#include "engine/index/scan/scan_record.h"
#include "engine/index/update/update_run.h"
#include "engine/index/vocabulary/vocabulary_tree.h"
#include "engine/input/format_detect.h"
#include "engine/input/reader_state.h"
#include "engine/input/bridges/viewer_bridge.h"
#include "engine/input/bridges/viewer_formats.h"
#include "platform/byte_order.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"

namespace kelm {

namespace {

constexpr size_t kFolderMax = 128;
constexpr size_t kCopyPiece = 32000;
// As a record's format this value leaves the choice to Fmt_Detect.
constexpr TDocumentFormat kFmtDetect = 33;

// The transaction file read in order; every read fails once the file ends
// (a record cut short ends the pass).
class TransactionReader {
 public:
  bool Open(std::string_view path) {
    plat::FileOptions o;  // read, deny none
    return file_.Open(path, o) == 0;
  }
  void Rewind() { at_ = 0; }
  bool Bytes(void* out, size_t n) {
    size_t done = 0;
    // A short read counts as a failure and leaves the position where it was.
    if (file_.ReadAt(at_, out, n, &done) != 0 || done != n) return false;
    at_ += static_cast<int64_t>(n);
    return true;
  }
  bool Byte(uint8_t& v) { return Bytes(&v, 1); }
  bool I16(int16_t& v) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    v = LoadLeI16(b);
    return true;
  }
  bool I32(int32_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    v = LoadLeI32(b);
    return true;
  }
  bool String(std::string& s) {
    uint8_t n = 0;
    if (!Byte(n)) return false;
    s.resize(n);
    return n == 0 || Bytes(s.data(), n);
  }
  bool Skip(int64_t n) {
    int64_t size = 0;
    // Checked against the file size because moving the position reads nothing: content cut short
    // is thus refused in pass 1, before its document is marked for removal.
    if (n < 0 || file_.Size(&size) != 0 || at_ + n > size) return false;
    at_ += n;
    return true;
  }
  // The next `n` content bytes into a new file; false when the file ends first.
  bool Copy(int64_t n, plat::File& out) {
    std::vector<uint8_t> piece(kCopyPiece);
    while (n > 0) {
      // Content of 70000 bytes goes over as 32000, 32000 and 6000.
      const size_t take = static_cast<size_t>(std::min<int64_t>(n, kCopyPiece));
      size_t done = 0;
      if (!Bytes(piece.data(), take) || out.Write(piece.data(), take, &done) != 0 || done != take) return false;
      n -= static_cast<int64_t>(take);
    }
    return true;
  }

 private:
  plat::File file_;
  int64_t at_ = 0;
};

// The head of a record: its kind and name; false at the records' end.
bool Next_Record(TransactionReader& r, uint8_t& kind, std::string& name) {
  // A kind out of range or an empty name ends the pass just as the end of the file does, without
  // raising an error.
  return r.Byte(kind) && kind >= kTrnStatic && kind <= kTrnRename && r.String(name) && !name.empty();
}

// Returns 0 for a name not in the index; document numbers start at 1, so callers test the result
// directly.
int32_t Document_Of(std::string_view name) {
  int32_t data = 0, field = 0;
  Vtree_Find_Key(Db_Name_Tree(), name, data, field);
  return Vtree_Found() ? data : 0;
}

struct Counts {
  int32_t changed = 0, added = 0, kept = 0, deleted = 0, renamed = 0, releveled = 0, expired = 0;
  // The names this run concords: no rename may take one, and a name is
  // concorded once (a second document of one name would leave two records
  // of it, which the name tree cannot tell apart).
  std::set<std::string> incoming;
};

// Pass 1: marks what goes and counts; a static record's confirmation is
// written at once, so that the expiry after it spares the document.
void First_Pass(TransactionReader& r, Counts& n) {
  uint8_t kind = 0;
  std::string name;
  while (!Err_Flag() && Next_Record(r, kind, name)) {
    const int32_t doc = Document_Of(name);
    switch (kind) {
      case kTrnStatic: {
        int32_t stamp = 0;
        if (!r.I32(stamp)) return;
        if (doc) {
          TDocumentRecord rec;
          Db_Read_Doc_Record(rec, doc);
          rec.SetDateConfirmed(stamp);
          Db_Write_Doc_Record(rec, doc);
          // A confirmation takes back a deletion marked earlier in the file; a deletion record
          // after it marks the document again.
          Zud_Clear_Doc_Bit(doc);
          ++n.kept;
        }
        break;
      }
      case kTrnDeleted:
        if (doc) {
          Zud_Set_Doc_Bit(doc);
          ++n.deleted;
        }
        break;
      case kTrnChanged:
      case kTrnNew: {
        int32_t level = 0, date = 0, length = 0;
        uint8_t format = 0;
        // All fields are read before anything is marked, so a record cut short has no effect.
        if (!r.I32(level) || !r.I32(date) || !r.Byte(format) || !r.I32(length) || !r.Skip(length)) return;
        if (!n.incoming.insert(name).second) break;  // a second record of the name
        // The index decides, not the record's kind: a kTrnNew record for a name already indexed
        // counts as changed and its old document goes, while a kTrnChanged record for an unknown
        // name counts as added.
        if (doc) Zud_Set_Doc_Bit(doc);
        ++(doc ? n.changed : n.added);
        break;
      }
      case kTrnReleveled: {
        int32_t level = 0;
        if (!r.I32(level)) return;
        ++n.releveled;
        break;
      }
      case kTrnContentFile: {
        std::string content;
        // Date (4), format (1), options (2) and erase mark (1), which only pass 2 takes apart.
        uint8_t fields[8];
        if (!r.String(content) || !r.Bytes(fields, sizeof fields)) return;
        if (!n.incoming.insert(name).second) break;
        if (doc) Zud_Set_Doc_Bit(doc);
        ++(doc ? n.changed : n.added);
        break;
      }
      case kTrnRename: {
        std::string renamed;
        if (!r.String(renamed)) return;
        // Counts requests: whether the old name exists and the new one is free is found out in
        // pass 2.
        ++n.renamed;
        break;
      }
    }
  }
}

// Marks every document whose confirmation (or, never confirmed, whose
// indexing) is older than the limit.
void Expire(int32_t minutes, Counts& n) {
  Msg_Line(" Checking for expired entries");
  // With 1440 minutes the limit is this time yesterday.
  const int32_t limit = Dos_Stamp_From_Time(std::time(nullptr) - std::time_t{minutes} * 60);
  const int32_t records = Db_Record_Count();
  TDocumentRecord rec;
  for (int32_t doc = 1; doc <= records && !Err_Flag(); ++doc) {
    Db_Read_Doc_Record(rec, doc);
    if (rec.Empty() || Zud_Test_Doc_Bit(doc)) continue;  // a removed record, or one going already
    const int32_t date = rec.DateConfirmed() != 0 ? rec.DateConfirmed() : rec.DateIndexed();
    // Compared unsigned because a packed DOS stamp has the year in its top bits: from 2044 on it
    // would be negative as a signed number and look older than everything else.
    if (static_cast<uint32_t>(date) < static_cast<uint32_t>(limit)) {
      Zud_Set_Doc_Bit(doc);
      ++n.expired;
    }
  }
  Msg_Send_Report(" Expired entries = " + std::to_string(n.expired));
  Msg_Line(" ");
}

// The record of a document to concord, with the concording options that
// Set_Concord_From_File_Option set. `viewer`: whether the viewer module can be
// loaded, asked once a pass (looking costs a load of the module).
TScanRecord Queued(std::string_view name, int32_t date, int32_t size, TDocumentFormat format,
                   std::optional<bool>& viewer) {
  TScanRecord rec;
  rec.SetName(name);
  rec.SetTimeStamp(date);
  rec.SetFileSize(size);
  rec.SetClassText(Idx_Concord_Option_Class().view());
  rec.SetOptions(static_cast<uint16_t>(Idx_Concord_Option_Flags()));
  // A document the viewer shows is read through it when the options ask.
  if ((rec.Options() & kRuleWysiwyg) && Wys_Is_Viewer_Format(format)) {
    if (!viewer) viewer = Wys_Viewer_Present();
    if (*viewer) format = kFmtWysiwyg;
  }
  rec.SetFormat(format);
  return rec;
}

// Concords the document unless its format says it cannot be read.
void Concord(const TScanRecord& rec, std::string_view content_file, int32_t level, std::string_view shown) {
  if (rec.Format() == 1) {
    Msg_Line(std::string(shown) + " Not in FORMATS list");
  } else if (rec.Format() == 0) {
    Msg_Line(std::string(shown) + " Unknown file type");
  } else {
    // The scan record holds the document's own name, so the content's path and the level are
    // handed over separately, ahead of the call.
    Idx_Set_Pending_Content(content_file, level);
    Idx_Concord_File(rec);
  }
}

void Rename(const std::string& from, const std::string& to, const Counts& n) {
  // The record and the name tree are written below, and Process may have ended the update for the
  // removals.
  if (!Blk_Writing_Allowed()) Blk_Begin_Update();
  // The incoming names were gathered in pass 1, so a rename of A to B is refused even when the
  // record bringing B stands later in the file.
  if (Document_Of(to) || n.incoming.count(to)) {
    Msg_Line("Rename failure " + to + " already exists in index.");
    return;
  }
  const int32_t doc = Document_Of(from);
  if (!doc) {
    Msg_Line("Rename failure " + from + " not found.");
    return;
  }
  TDocumentRecord rec;
  Db_Read_Doc_Record(rec, doc);
  rec.SetName(to);
  Db_Write_Doc_Record(rec, doc);
  // The document keeps its number; only the name in its record and its key in the name tree
  // change.
  Vtree_Delete_Key(Db_Name_Tree(), from);
  ShortString key(to);
  Vtree_Insert_Key(Db_Name_Tree(), doc, 1, key);
}

// Pass 2: the new and changed documents concorded, levels and names set.
void Second_Pass(TransactionReader& r, const Counts& n) {
  std::set<std::string> concorded;
  std::optional<bool> viewer;
  r.Rewind();
  char magic[4];
  // Rewind goes back to the very start, so the magic is read again just to step over it.
  if (!r.Bytes(magic, sizeof magic)) return;
  Idx_Start_Run();
  uint8_t kind = 0;
  std::string name;
  while (!Err_Flag() && Next_Record(r, kind, name)) {
    switch (kind) {
      case kTrnStatic: {
        int32_t stamp = 0;
        // Pass 1 has already written the stamp; it is read here to reach the next record.
        if (!r.I32(stamp)) return;
        break;
      }
      case kTrnDeleted:
        break;
      case kTrnChanged:
      case kTrnNew: {
        int32_t level = 0, date = 0, length = 0;
        uint8_t format = 0;
        if (!r.I32(level) || !r.I32(date) || !r.Byte(format) || !r.I32(length) || length < 0) return;
        TempFileGuard content(Path_Temp_File_Name());
        plat::File out;
        plat::FileOptions o;
        o.access = plat::FileAccess::kWrite;
        // This mode needs an existing file, so Path_Temp_File_Name must have created it.
        o.create = plat::FileCreate::kTruncateExisting;
        if (content.name().empty() || out.Open(content.name().view(), o) != 0) {
          Err_Report(kErrWrite, "Transaction content");
          return;
        }
        const bool copied = r.Copy(length, out);
        // Set after the last write, which would otherwise put the current time in place of the
        // document's date.
        out.SetDosTime(static_cast<uint32_t>(date));
        out.Close();
        if (!copied) return;
        // Tested only after the content is copied: skipping earlier would leave the reader inside
        // the content and take its bytes for records. The first record of a name wins, as in pass
        // 1.
        if (!concorded.insert(name).second) {
          Msg_Line(Str_Fit_Width(name, 63).str() + " Duplicate transaction skipped");
          break;
        }
        TDocumentFormat f = format;
        // The bytes come from the temporary file but the extension from the document's name, since
        // the temporary name says nothing about the type.
        if (f == kFmtDetect) f = Fmt_Detect(content.name(), Path_Extension(name));
        Concord(Queued(name, date, length, f, viewer), content.name().view(), level, Str_Fit_Width(name, 63).view());
        break;
      }
      case kTrnReleveled: {
        int32_t level = 0;
        if (!r.I32(level)) return;
        // Looked up at this point, so a rename earlier in the file already counts. A name not in
        // the index is passed over without a message.
        if (const int32_t doc = Document_Of(name)) {
          TDocumentRecord rec;
          Db_Read_Doc_Record(rec, doc);
          rec.SetTransactionValue(level);
          Db_Write_Doc_Record(rec, doc);
        }
        break;
      }
      case kTrnContentFile: {
        std::string content;
        int32_t date = 0;
        uint8_t format = 0, erase = 0;
        int16_t unused_options = 0;
        if (!r.String(content) || !r.I32(date) || !r.Byte(format) || !r.I16(unused_options) || !r.Byte(erase)) return;
        if (!concorded.insert(name).second) {
          Msg_Line(name + " Duplicate transaction skipped");
          break;
        }
        // An empty path means that the document is read from the place its own name gives.
        const std::string source = content.empty() ? name : content;
        TDocumentFormat f = format;
        if (f == kFmtDetect) f = Fmt_Detect(ShortString(source), Path_Extension(source));
        plat::FileInfo info;
        // The record's size is 32 bits wide: a file of 3 GB is entered as 2147483647, and one that
        // cannot be queried as 0.
        const int32_t size =
            plat::GetFileInfo(source, &info) == 0 ? static_cast<int32_t>(std::min<int64_t>(info.size, INT32_MAX)) : 0;
        // A date of 0 in the record asks for the file's own time.
        if (date == 0) date = static_cast<int32_t>(info.dos_time);
        Concord(Queued(name, date, size, f, viewer), content, 0, name);
        // Only a separately named content file is erased; with an empty path the source is the
        // document itself, which stays.
        if (erase && !content.empty()) plat::DeleteFile(content);
        break;
      }
      case kTrnRename: {
        std::string renamed;
        if (!r.String(renamed)) return;
        Rename(name, renamed, n);
        break;
      }
    }
  }
}

// Pass 1, the expiry, the removals and pass 2 on the open index.
void Process(TransactionReader& r, int32_t expiry_minutes) {
  Msg_Line(" Scanning transactions");
  Counts n;
  // Must exist before First_Pass and Expire, which keep their removal marks in it.
  Zud_Alloc_Doc_Bitmap(0, Db_Record_Count());
  First_Pass(r, n);
  Msg_Send_Report(" Changed entries = " + std::to_string(n.changed));
  Msg_Send_Report(" New entries = " + std::to_string(n.added));
  Msg_Send_Report(" Static entries = " + std::to_string(n.kept));
  Msg_Send_Report(" Deleted entries = " + std::to_string(n.deleted));
  if (n.renamed) Msg_Send_Report(" Renamed entries = " + std::to_string(n.renamed));
  if (n.releveled) Msg_Send_Report(" Releveled entries = " + std::to_string(n.releveled));
  if (!Err_Flag() && expiry_minutes != 0) Expire(expiry_minutes, n);
  // Static, new, renamed and releveled entries remove nothing, so a file of only those skips the
  // removal.
  if (!Err_Flag() && n.expired + n.deleted + n.changed > 0) {
    Del_Start_Timer();
    Blk_End_Update();
    Del_Remove_Documents();
  }
  // Freed only now because the removals work from the marks; pass 2 does not use them.
  Zud_Free_Doc_Bitmap();
  // A file of confirmations and deletions alone is finished here, since pass 1 wrote the
  // confirmations itself.
  if (!Err_Flag() && n.changed + n.added + n.releveled + n.renamed > 0) {
    Second_Pass(r, n);
    if (Err_Flag()) {
      // After an error the work files are dropped instead of being merged into the index; the
      // caller then leaves the journal uncommitted.
      Idx_Erase_Work_Files();
    } else {
      Msg_Line("Updating index...");
      Idx_Close_Run();
    }
  }
  // Renames and level changes leave the indexed words as they were, so they do not count here.
  if (!Err_Flag() && n.expired + n.deleted + n.changed + n.added > 0) Zud_Refresh_Ocr_Dictionary();
}

}  // namespace

void Zud_Process_Transactions(std::string_view folder_in, std::string_view file, int32_t expiry_minutes) {
  std::string folder(folder_in.substr(0, kFolderMax));
  // An empty folder becomes a lone backslash, the root of the current drive.
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  Db_Set_Folder("");
  if (!plat::FileExists(folder + kCfgFileName)) {
    Err_Report(kErrNotice, "No Database exists in " + folder);
    return;
  }
  std::string previous;
  plat::CurrentDirWin(&previous);
  const std::string target = folder.size() > 3 ? folder.substr(0, folder.size() - 1) : folder;
  if (plat::SetCurrentDirWin(target) != 0) {
    Err_Report(kErrNotice, "Cannot CD to " + folder);
    return;
  }
  // However it ends: the error flag down (its text stays), the folder back.
  struct Back {
    std::string folder;
    // Declared before both journal scopes and so destroyed after them: on an early return they end
    // while the error flag and the folder are still as the run left them.
    ~Back() {
      Err_Set_Flag(false);
      if (!folder.empty()) plat::SetCurrentDirWin(folder);
    }
  } back{previous};

  std::optional<JnlScope> creation;
  if (!Zud_Check_Updatable(creation)) return;
  TransactionReader r;
  char magic[4] = {};
  if (!r.Open(file)) {
    Err_Report(kErrNotice, "Transaction file cannot be opened");
    return;
  }
  if (!r.Bytes(magic, sizeof magic) || std::string_view(magic, 4) != kTransactionMagic) {
    Err_Report(kErrNotice, "Not a valid transaction file");
    return;
  }
  // Removals and additions change the index together: one journal undoes
  // them both when the run fails or dies.
  std::optional<JnlScope> journal;
  // Begun before the index is opened, so that changes made while opening it are covered too.
  journal.emplace(Zud_Index_Base(), JnlKind::kRollback);
  Db_Open(true, kShareUpdate);
  if (!Err_Flag() && Blk_Is_Shared() && Blk_File_Size('A') > 6) {
    // The lock is released at once; what matters is whether taking it raises the error flag, which
    // skips the processing below.
    Blk_Lock_Block(1);
    if (!Err_Flag()) Blk_Unlock_Block(1);
  }
  if (!Err_Flag()) {
    Cfg_Read_File();
    Fmt_Build_Enabled_Table();
    Msg_Line("Processing transaction file " + std::string(file));
    if (!Err_Flag()) Process(r, expiry_minutes);
  }
  // Runs after errors as well, and before the outcome is read, so a failure while closing also
  // prevents the commit.
  Db_Close();
  const bool ok = !Err_Flag();
  if (ok) {
    Msg_Line("");
    Msg_Line("Transaction processing complete.");
  }
  // The journal started last ends first. After a failure neither scope is committed, and the reset
  // ends both before the error flag is lowered.
  for (auto* scope : {&journal, &creation}) {
    if (*scope && ok) (*scope)->commit();
    scope->reset();
  }
}

}  // namespace kelm
