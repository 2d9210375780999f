// Opening and closing a database, its records with the path corrections, and
// the exports' work on records.
#include "engine/index/database/database.h"
#include "engine/input/sources/ftp_documents.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/audit_log.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/config/field_table.h"
#include "engine/core/config/index_config.h"
#include "engine/core/instance_state.h"
#include "engine/core/instance_values.h"
#include "engine/core/code_pages/language.h"
#include "engine/core/strings/numbers.h"
#include "engine/core/config/option_keywords.h"
#include "engine/core/files/paths.h"
#include "engine/index/database/database_state.h"
#include "engine/index/database/doc_bitmap.h"
#include "engine/index/database/document_table.h"
#include "engine/index/database/ocr_dictionary.h"
#include "engine/index/store/index_install.h"
#include "engine/index/store/index_snapshot.h"
#include "engine/index/store/rollback_journal.h"
#include "engine/input/input_settings.h"
#include "engine/input/bridges/module_bridges.h"
#include "engine/input/bridges/sql_bridge.h"
#include "platform/byte_order.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

namespace {

char UpAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

ShortString WithSlash(std::string_view folder) {
  ShortString f(folder.empty() ? std::string_view("") : folder);
  if (!f.empty() && f.back() != '\\') f += '\\';
  return f;
}

// The folder whose files are open (the database folder before PATHTODOCS).
ShortString& FilesFolder() {
  struct FilesFolderState {
    ShortString folder;
  };
  return State<FilesFolderState>().folder;
}

void ReadOptionFiles(const ShortString& folder) {
  TDefOptions& o = Def_Options();
  o.audit_on = false;
  Audit_Set_On(false);
  o.enforce_security_visibility = false;
  o.dir_constraint.clear();
  o.syn_edit = o.annotate = o.print = true;
  const ShortString home = Dos_FExpand(Str_Upper((Inst_Values().home_folder + "KELM.SET").view()).view());
  if (!Inst_Values().home_folder.empty() && Path_File_Exists(home.view())) Def_Process_File(home.view());
  const ShortString own = Dos_FExpand((folder + "KELM.SET").view());
  if (own.view() != home.view() && Path_File_Exists(own.view())) Def_Process_File(own.view());
}

}  // namespace

int Db_Stored_Code_Page(std::string_view files) {
  plat::File f;
  if (f.Open(std::string(files) + "KELM.IXB", plat::FileOptionsFromMode(0x40)) != 0) return 0;
  uint8_t b[TIndexHeader::kCodePage + 2] = {};
  size_t done = 0;
  if (f.ReadAt(0, b, sizeof b, &done) != 0 || done != sizeof b) return 0;
  if (std::memcmp(b + TIndexHeader::kBanner, TIndexHeader::kBannerText, sizeof TIndexHeader::kBannerText - 1) != 0) return 0;
  const int lang = b[TIndexHeader::kLanguage];
  if (Lang_Is_Mbcs(lang) && lang >= kLangKorean && lang <= kLangJapanese) return Lang_Code_Page(lang);
  const int cp = plat::LoadLeI16(b + TIndexHeader::kCodePage);
  return Cp_Is_Ansi_Code_Page(cp) ? cp : kCp1252;
}

namespace {

bool PackedOnDisk(const ShortString& files) {
  plat::File f;
  if (f.Open((files + "KELM.IXB").view(), plat::FileOptionsFromMode(0x40)) != 0) return false;
  uint8_t b = 0;
  size_t done = 0;
  return f.ReadAt(TIndexHeader::kPacked, &b, 1, &done) == 0 && done == 1 && b == 1;
}

void CompanionRegister() {
  BlkCompanionFile c;
  c.flush = []() { return Dt_Flush(); };
  c.record_count = []() -> int64_t { return Dt_Record_Count(); };
  Blk_Set_Companion(c);
}

}  // namespace

DatabaseState& DbState() { return State<DatabaseState>(); }

namespace {

// Z with caron, both cases: letters of the default table only since indexes
// kept them as separators. An index keeps the class it stored for them while
// it is open, since its words were split there. An index of another code
// page than 1252, or opened where the system's is another, keeps every class
// of 128..255 it stored: they are its code page's, whatever the classes the
// machine that opens it starts from.
constexpr uint8_t kLettersAddedLater[2] = {142, 158};

void Keep_Stored_Classes(const TIndexHeader& h) {
  auto& d = DbState();
  auto& classes = Cfg().char_class;
  auto keep = [&](uint8_t c) {
    const uint8_t stored = h.bytes[TIndexHeader::kCharClass + c];
    if (classes[c] == stored) return;
    if (d.replaced_classes[c] < 0) d.replaced_classes[c] = classes[c];
    classes[c] = stored;
  };
  if (Chr_Text_Code_Page() == kCp1252 && Chr_Ansi_Code_Page() == kCp1252) {
    for (const uint8_t c : kLettersAddedLater) keep(c);
  } else {
    for (int c = 128; c < 256; ++c) keep(static_cast<uint8_t>(c));
  }
}

void Give_Back_Classes() {
  auto& d = DbState();
  for (int c = 0; c < 256; ++c) {
    if (d.replaced_classes[c] < 0) continue;
    Cfg().char_class[c] = static_cast<uint8_t>(d.replaced_classes[c]);
    d.replaced_classes[c] = -1;
  }
}

// Whether this process may not look into the folder (ending in "\").
bool FolderDenied(std::string_view folder) {
  plat::FileInfo info;
  return plat::GetFileInfo(std::string(folder) + "KELM.CFG", &info) == plat::kFsAccessDenied;
}

}  // namespace

DbSteps& Db_Steps() {
  static DbSteps steps;  // process-wide: modules register their steps once
  return steps;
}


void TChainLink::Encode(uint8_t* p) const {
  std::memset(p, 0, kChainLinkSize);
  p[kFolder] = static_cast<uint8_t>(folder.size());
  std::memcpy(p + kFolder + 1, folder.data(), folder.size());
  StoreLe32(p + kRecords, records);
  StoreLe32(p + kBase, base);
  StoreLe32(p + kFirst, first);
  StoreLe32(p + kLast, last);
}

ShortString Db_Folder() { return DbState().folder; }
void Db_Set_Folder(std::string_view folder) {
  DbState().folder = WithSlash(folder);
  Path_Set_Index_Folder(DbState().folder.view());
  if (folder.empty()) Path_Set_Index_Folder("");
}
ShortString Db_Top_Folder() { return DbState().top_folder; }
const TDbOpenSettings& Db_Settings() { return DbState().settings; }
void Db_Set_Foreign_File_System(bool on) { DbState().settings.foreign_file_system = on; }
bool Db_Files_Open() { return Dt_Is_Open() || Blk_Is_Open(); }
bool Db_Is_Open() { return DbState().open || Db_Files_Open(); }
bool Db_Open_Flag() { return DbState().open; }
TVtreeHandle& Db_Word_Tree() { return DbState().tree1; }
TVtreeHandle& Db_Name_Tree() { return DbState().tree2; }
int16_t Db_Record_Size() { return Dt_Record_Size(); }
int32_t Db_Record_Count() { return Dt_Record_Count(); }
int32_t Db_Global_Record_Count() {
  const auto& d = DbState();
  return d.link_count > 0 ? d.links[d.link_count - 1].last : Dt_Record_Count();
}

namespace {

// What a died update or rebuild left is put right, and the folder must hold
// an index (or a chain of them, for reading). False on an error.
bool Recover_And_Find_Index(const ShortString& folder, bool for_update, JnlFound* journal) {
  // A journal left by an update that died is rolled back before anything is
  // read; one whose update still runs is left alone.
  // So is the install of a rebuild that was cut short after its files were complete.
  Rbld_Recover(folder.view());
  if (Err_Flag()) return false;
  *journal = Jnl_Recover((folder + "KELM").view());
  if (Err_Flag()) return false;

  const bool has_files = Path_File_Exists((folder + "KELM.IXA").view()) &&
                         Path_File_Exists((folder + "KELM.IXB").view()) &&
                         Path_File_Exists((folder + kDocTableFileName).view());
  if (!has_files) {
    const ShortString cfg = folder + kCfgFileName;
    if (Path_File_Exists(cfg.view()) && Db_Cfg_Has_Includes(cfg.view())) {
      if (for_update) Err_Report(kErrFailure, "Cannot update a chained index, access each link individually");
    } else if (FolderDenied(folder.view())) {
      // An index may well lie there: its files are not missing, only closed to us.
      Err_Report(kErrWillNotOpen, folder.str() + " - no permission to read the index folder");
    } else {
      Err_Report(kErrNoIndex, folder.view());
    }
    if (Err_Flag()) return false;
  }
  return true;
}

// The document table and the block files, with the rollback journal of an
// update and the snapshot of a shared reader. False on an error, with the
// files closed.
bool Open_Index_Files(const ShortString& files, bool for_update, int16_t share_mode, bool backup, JnlFound journal) {
  auto& d = DbState();
  if (journal == JnlFound::kLive) {
    // Another update runs (perhaps between its phases, with the files closed).
    if (share_mode != kShareReaders) {
      Err_Report(kErrNotExclusive, "   (update running)");
      return false;
    }
    // A shared index is read while it is updated, but not while it is made:
    // until its creation ends it holds only part of its sources.
    if (!d.settings.concurrent || Jnl_Creation_Running((files + "KELM").view())) {
      Err_Report(kErrIndexUpdating, {});
      return false;
    }
  }
  if (for_update && !d.journal_begun) {
    d.journal_begun = Jnl_Begin((files + "KELM").view(), JnlKind::kRollback);
    if (!d.journal_begun) return false;
  }
  // A reader of a shared index reads one state of it while updates run.
  if (d.settings.concurrent && share_mode == kShareReaders)
    Snap_Start((files + "KELM").view());
  else
    Snap_Stop();
  if (!Dt_Open((files + kDocTableFileName).view(), share_mode)) return false;
  d.settings.ixc_time = Dt_Open_Time();
  int16_t blk_mode = share_mode;
  if (!d.settings.concurrent && share_mode == kShareUpdate && !backup) blk_mode = kShareExclusive;

  // A CD-optimised index is refused before the update phase begins, so the
  // refusal leaves the header as it was (not marked as being updated).
  if (for_update && PackedOnDisk(files)) {
    Err_Report(kErrNotice, "Index has been CD-Optimized and cannot be updated. Recreate.");
    Db_Close();
    return false;
  }
  CompanionRegister();
  for (int attempt = 1;; ++attempt) {
    Blk_Open_Files((files + "KELM").view(), for_update, blk_mode);
    // A reader of a shared index whose update committed (or was rolled
    // back) while it opened opens again, in the state that update left.
    if (!Err_Flag() || !Snap_Active() || !Blk_Index_Busy() || attempt == kSnapOpenAttempts) break;
    Blk_Close_Files();
    Err_Clear_Text();
    Err_Set_Flag(false);
    Blk_Set_Index_Busy(false);
    Snap_Refresh();
  }
  if (Err_Flag()) {
    Blk_Close_Files();
    Dt_Close();
    return false;
  }
  return true;
}

// The files must hold what the header counts and points at. False (the
// database closed) when they do not.
bool Files_Hold_What_The_Header_Says(const ShortString& files, int16_t share_mode) {
  auto& d = DbState();
  const TIndexHeader& h = Blk_Header();
  if (h.bytes[TIndexHeader::kPacked] == 1) Dt_Set_Record_Size(kDocRecordPackedSize);
  // A reader of a shared index may see the header ahead while an update
  // appends; the diagnostics open damaged indexes to report on them.
  if (!d.diagnosing && !(d.settings.concurrent && share_mode == kShareReaders)) {
    std::string shorter;
    if (Dt_Record_Count() < h.I32(TIndexHeader::kDocumentCount)) shorter = kDocTableFileName;
    for (int tree = 1; tree <= 2 && h.bytes[TIndexHeader::kPacked] != 1; ++tree)
      if (Blk_Get_Tree_Root(tree) < 0 || Blk_Get_Tree_Root(tree) >= Blk_File_Size('A') / TBlockAddress::kSize)
        shorter = "KELM.IXA";
    if (!shorter.empty()) {
      Err_Report(kErrCorruptIndex, (files + shorter).str() + " is shorter than its header says");
      Db_Close();
      return false;
    }
  }
  // Where the header counts every record as a document, an empty record is
  // damage (a table cleared or overwritten): said now, not shown as blank
  // results. The first and the last record are read, which costs nothing.
  // A reader of a shared index while an update runs may see a record being
  // written: it is left to the reads that follow.
  if (!d.diagnosing && h.bytes[TIndexHeader::kUpdating] == 0) {
    const int32_t records = Dt_Record_Count();
    if (records > 0 && records == h.I32(TIndexHeader::kDocumentCount)) {
      for (const int32_t n : {int32_t{1}, records}) {
        TDocumentRecord record;
        if (!Dt_Read(n, record)) break;
        if (record.Empty()) {
          Err_Report(kErrCorruptIndex, (files + kDocTableFileName).str() + " has an empty record " + Str_From_Int(n).str());
          break;
        }
      }
      if (Err_Flag()) {
        Db_Close();
        return false;
      }
    }
  }
  return true;
}

// The header's language, classes and switches become the engine's; a
// CD-optimised index is read only. False (the database closed) for an update
// of one.
bool Take_The_Header(bool for_update) {
  const TIndexHeader& h = Blk_Header();
  Lang_Set_Index_Language(h.bytes[TIndexHeader::kLanguage]);
  // The engine's language becomes the index's: its queries are split and
  // upper-cased as its words were (a reader that read no configuration
  // would split a Japanese query as European text).
  const int16_t language = h.bytes[TIndexHeader::kLanguage] & 127;
  Lang_Set_Config_Language(language);
  Cfg().language = static_cast<uint8_t>(language);
  // The index's text is in the code page it was made in, whatever the
  // machine's now.
  Chr_Set_Index_Code_Page(h.I16(TIndexHeader::kCodePage));
  Keep_Stored_Classes(h);
  Input_Settings().paragraphs_from_2 = h.bytes[TIndexHeader::kFileNameIndexing] != 0;
  if (h.bytes[TIndexHeader::kPacked] == 1) {
    Dt_Set_Record_Size(kDocRecordPackedSize);
    if (for_update) {
      Err_Report(kErrNotice, "Index has been CD-Optimized and cannot be updated. Recreate.");
      Db_Close();
      return false;
    }
    Blk_Set_Shared(false);
  }
  return true;
}

}  // namespace

void Db_Open(bool for_update, int16_t share_mode) {
  auto& d = DbState();
  d.settings.concurrent = false;
  d.settings.fuzzy_precompensation = false;
  Blk_Set_Shared(false);
  if (d.folder.empty()) d.folder = Path_Current_Dir();
  d.folder = WithSlash(d.folder.view());
  const ShortString folder = d.folder;
  JnlFound journal{};
  if (!Recover_And_Find_Index(folder, for_update, &journal)) return;

  const bool backup = for_update && Cfg().auto_index_backup > 0;
  if (backup) Db_Backup_Index();

  if (!d.selecting_link) {
    d.top_folder = folder;
    d.link_count = 0;
    d.current_link = 0;
    d.links = {};
  }

  Db_Read_Open_Settings((folder + kCfgFileName).view());
  if (Err_Flag()) return;

  if (d.link_count > 0 && !d.selecting_link) {
    if (Db_Files_Open()) Db_Close();
    d.folder = d.links[0].folder;
    d.current_link = 1;
  }
  const ShortString files = d.folder;
  FilesFolder() = files;
  Path_Set_Index_Folder(files.view());

  Blk_Set_Shared(d.settings.concurrent);
  if (!Open_Index_Files(files, for_update, share_mode, backup, journal)) return;
  if (!Files_Hold_What_The_Header_Says(files, share_mode)) return;
  if (!Take_The_Header(for_update)) return;

  Vtree_Open(d.tree1, 1, kVtreeWordKeyLength);
  Vtree_Open(d.tree2, 2, kVtreeNameKeyLength);
  d.trees_open = true;

  if (!for_update) {
    if (Path_File_Exists((files + "KELM.NET").view())) Db_Read_Net_List();
    Ocr_Open(files.view());
  }

  // An index kept apart from its documents (a CD's) takes its option files
  // from the documents folder, where whoever sets it up can reach them.
  if (!d.settings.path_to_docs.empty()) {
    d.settings.path_to_docs = WithSlash(d.settings.path_to_docs.view());
    d.folder = d.settings.path_to_docs;
  }

  ReadOptionFiles(d.folder);
}

void Db_Open_For_Diagnosis() {
  auto& d = DbState();
  d.diagnosing = true;
  Db_Open(false, kShareReaders);
  d.diagnosing = false;
}

void Db_Close() {
  auto& d = DbState();
  Sql_Bridge_Shut_Down();
  if (d.trees_open) {
    Vtree_Close(d.tree1);
    Vtree_Close(d.tree2);
    d.trees_open = false;
  }
  const bool update_failed = Blk_Update_Failed();
  if (Blk_Is_Open()) Blk_Close_Files();
  Dt_Close();
  Snap_Stop();
  if (d.journal_begun) {
    d.journal_begun = false;
    Jnl_End(!Err_Flag() && !update_failed);
  }
  Ocr_Close();
  Give_Back_Classes();
  d.share_map.clear();
  d.share_map_read = false;
  Doc_Set_Share_Map(nullptr, 0);
  Dos_Set_Long_Names(true);
  Ftp_Free_Sites();
}

void Database_Open(std::string_view text, bool for_update) {
  auto& d = DbState();
  if (d.open) Database_Close();
  const ShortString upper = Str_Upper(text);
  std::string_view all = upper.view();
  std::string_view first = all, rest;
  const size_t comma = all.find(',');
  const bool list = comma != std::string_view::npos && !plat::DirectoryExists(all);
  if (list) {
    first = all.substr(0, comma);
    rest = all.substr(comma + 1);
  }
  if (Def_Options().audit_databases && !first.empty()) Audit_Log("DBOPEN\",\"" + std::string(first) + "\"");

  d.selecting_link = false;
  Db_Set_Folder(first);
  Db_Open(for_update, for_update ? kShareUpdate : kShareReaders);
  if (Err_Flag()) {
    Db_Close();
    return;
  }
  // The database folder: the PATHTODOCS folder when one is set.
  const ShortString folder = d.folder;
  d.open = true;
  if (Db_Steps().open_synonyms) Db_Steps().open_synonyms(folder.view());
  if (Path_File_Exists((folder + kFieldFileName).view())) Fld_Set_File_Name((folder + kFieldFileName).view());
  Fld_Load();
  if (Engine_Settings().sql_bridge_at_open && Path_File_Exists((folder + "KELM.SQL").view()))
    Sql_Bridge_Ensure(folder.view());

  if (!list) return;
  if (d.link_count == 0) {
    const ShortString top = FilesFolder();
    Db_Close();
    Db_Add_Link(top.view());
  }
  while (!rest.empty() && d.link_count < kDbMaxLinks && !Err_Flag()) {
    const size_t next = rest.find(',');
    const std::string_view one = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    if (one.empty()) continue;
    if (Def_Options().audit_databases) Audit_Log("DBOPEN\",\"" + std::string(one) + "\"");
    Db_Add_Link(one);
  }
}

void Database_Close() {
  auto& d = DbState();
  if (!d.open) {
    // Files an administration command had open when a fatal error ended it.
    if (Db_Files_Open()) Db_Close();
    return;
  }
  const DbSteps& steps = Db_Steps();
  if (steps.close_find) steps.close_find();
  Zud_End_Sub_Find();
  Db_Close();
  if (steps.release_saved_queries) steps.release_saved_queries();
  if (steps.release_synonyms) steps.release_synonyms();
  Fld_Free();
  Def_Options().saved_query_file.clear();
  d.open = false;
}

namespace {

// Whether this open gives every stored name as it is (neither correction of
// CorrectStoredName applies to any name).
bool NamesAsStored() {
  auto& d = DbState();
  const std::string_view folder = d.folder.view();
  return d.settings.path_to_docs.empty() &&
         (d.share_map_read || !Blk_Is_Open() || folder.size() < 2 || folder[1] != ':' ||
          UpAscii(folder[0]) == UpAscii(static_cast<char>(Blk_Header().bytes[TIndexHeader::kDrive])));
}

// The stored name as this open sees it: the drive of the folder the index
// was opened from, or the PATHTODOCS folder.
void CorrectStoredName(TDocumentRecord& record) {
  auto& d = DbState();
  const std::string_view stored = record.NameView();
  const std::string_view folder = d.folder.view();
  // Both corrections are of a name with a drive; most records need neither.
  if (stored.size() < 2 || stored[1] != ':' || NamesAsStored()) return;
  ShortString name(stored);
  bool changed = false;
  if (!d.share_map_read && Blk_Is_Open()) {
    const char hdrive = static_cast<char>(Blk_Header().bytes[TIndexHeader::kDrive]);
    if (folder.size() >= 2 && folder[1] == ':' && name.size() >= 2 && name[1] == ':' &&
        UpAscii(name[0]) == UpAscii(hdrive) && UpAscii(hdrive) != UpAscii(folder[0])) {
      name[0] = folder[0];
      changed = true;
    }
  }
  const ShortString& docs = d.settings.path_to_docs;
  if (!docs.empty() && name.size() >= 2 && name[1] == ':') {
    name = docs + (name.size() > 3 ? name.view().substr(3) : std::string_view());
    changed = true;
  }
  if (changed) record.SetName(name.view());
}

}  // namespace

void Db_Read_Doc_Record(TDocumentRecord& record, int32_t n) {
  auto& d = DbState();
  record.Clear();
  if (d.link_count > 0) {
    const int16_t link = Db_Link_Of_Doc(n);
    if (link == 0) {
      // A number outside every link comes from index data or a caller, not
      // from the engine's own bookkeeping: corruption, not a fatal error.
      Err_Report(kErrCorruptIndex, "HwDb-17/" + Str_From_Int(n).str());
      return;
    }
    Db_Select_Link(link);
    if (Err_Flag()) return;
    n -= d.links[link - 1].base;
  }
  if (!Dt_Read(n, record)) return;
  CorrectStoredName(record);
}

bool Db_Read_Doc_Run(int32_t first, int32_t count, TDocumentRecord* out) {
  auto& d = DbState();
  // A chain spreads its numbers over several tables: read one by one there.
  if (d.link_count > 0 || count < 1 || count > kDbDocRunMax) return false;
  const size_t size = static_cast<size_t>(Dt_Record_Size());
  if (size < 1 || size > sizeof out->bytes) return false;
  if (size == sizeof out->bytes) {
    // Full records lie in the table as in the array: read in place.
    if (!Dt_Read_Run(first, count, out[0].bytes)) return false;
  } else {
    std::vector<uint8_t> bytes(size * static_cast<size_t>(count));
    if (!Dt_Read_Run(first, count, bytes.data())) return false;
    for (int32_t i = 0; i < count; ++i) {
      out[i].Clear();
      std::memcpy(out[i].bytes, bytes.data() + size * static_cast<size_t>(i), size);
    }
  }
  for (int32_t i = 0; i < count; ++i) CorrectStoredName(out[i]);
  return true;
}

bool Db_Read_Doc_Many(const int32_t* documents, int32_t n, int32_t parts, int threads, const DocRecordSink& sink) {
  if (DbState().link_count > 0 || !NamesAsStored()) return false;
  return Dt_Read_Many(documents, n, parts, threads, sink);
}

uint32_t Db_Doc_Record_Generation() { return Dt_Generation(); }

void Db_Write_Doc_Record(const TDocumentRecord& record, int32_t n) { Dt_Write(n, record); }

int32_t Db_Direct_Read(std::string_view name, uint8_t* out) {
  if (!Db_Files_Open()) return -1;
  const int32_t n = Browse_Find_Document_Number(name);
  if (n <= 0 || Err_Flag()) return -1;
  TDocumentRecord r;
  Db_Read_Doc_Record(r, n);
  if (Err_Flag()) return -1;
  if (out) std::memcpy(out, r.bytes, kDocRecordSize);
  return 0;
}

int16_t Db_Direct_Write(std::string_view name, const uint8_t* in) {
  if (!Blk_Writing_Allowed()) return -2;
  const int32_t n = Browse_Find_Document_Number(name);
  if (n <= 0 || Err_Flag()) return -1;
  TDocumentRecord r;
  if (in) std::memcpy(r.bytes, in, kDocRecordSize);
  Db_Write_Doc_Record(r, n);
  return 0;
}

int16_t Db_Rename_Document(std::string_view old_name, std::string_view new_name) {
  if (!Blk_Writing_Allowed()) return 3;
  auto& d = DbState();
  int32_t data = 0, field = 0;
  const ShortString new_key(new_name);
  Vtree_Find_Key(d.tree2, new_key.view(), data, field);
  if (Err_Flag()) return 3;
  if (Vtree_Found()) return 2;
  Vtree_Find_Key(d.tree2, old_name, data, field);
  if (Err_Flag()) return 3;
  if (!Vtree_Found()) return 1;
  TDocumentRecord r;
  Db_Read_Doc_Record(r, data);
  if (Err_Flag()) return 3;
  r.SetName(new_key.view());
  Db_Write_Doc_Record(r, data);
  if (Err_Flag()) return 3;
  Vtree_Delete_Key(d.tree2, old_name);
  ShortString key = new_key;
  // The new key carries the old field: the insertion adds amount to a new
  // key's field - 1, so amount = field + 1 gives field.
  Vtree_Insert_Key(d.tree2, data, field + 1, key);
  return 0;
}

void Db_Copy_Link_Table(uint8_t* links, int16_t* count) {
  const auto& d = DbState();
  if (links)
    for (int i = 0; i < kDbMaxLinks; ++i) d.links[i].Encode(links + i * kChainLinkSize);
  if (count) *count = d.link_count;
}

void Db_Reopen_Files() {
  if (!Dt_Is_Open()) return;
  const int16_t size = Dt_Record_Size();
  Dt_Open((FilesFolder() + kDocTableFileName).view(), kShareReaders);
  Dt_Set_Record_Size(size);
  Blk_Reopen_Files();
  Ocr_Reopen();
}

}  // namespace kelm
