// The update scan: the walk over the sources in their fixed order, folder
// walks by the rules, the dispatch of found files, the counters and the
// static folders.
#include "engine/index/scan/update_scanner.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/code_pages/code_pages.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/files/derived_paths.h"
#include "engine/core/config/index_rules.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/files/paths.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"
#include "engine/index/database/doc_bitmap.h"
#include "engine/index/scan/ftp_scan.h"
#include "engine/index/scan/mail_scan.h"
#include "engine/index/scan/module_scans.h"
#include "engine/index/scan/sql_scan.h"
#include "engine/index/scan/act_scan.h"
#include "engine/index/scan/notes_scan.h"
#include "engine/index/scan/scan_containers.h"
#include "engine/index/scan/unc_scan.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/format_detect.h"
#include "platform/fs/errors.h"

namespace kelm {

namespace {

constexpr TDocumentFormat kFmtHtmlFormat = 49;
constexpr TDocumentFormat kFmtHtmlRawFormat = 50;
constexpr TDocumentFormat kFmtMsg = 54;
constexpr TDocumentFormat kFmtEml = 64;
constexpr TDocumentFormat kFmtMht = 65;

// The container walkers and sources built in; tests and later modules may replace them.
ScanContainerHooks Builtin_Containers() {
  ScanContainerHooks h;
  h.dbase = Scan_Dbase_Table;
  h.zip = Scan_Zip_Archive;
  h.binder = Scan_Binder_File;
  h.chm = Scan_Chm_File;
  h.msg = Scan_Msg_File;
  h.eml = Scan_Eml_Parts;
  h.xml = Scan_Xml_File;
  return h;
}
// The two hook sets stand outside ScanState, so a replaced set applies whichever state Scan_State
// returns. A null hook is passed over by Scan_File and by Source.
ScanContainerHooks g_containers = Builtin_Containers();
ScanSourceHooks g_sources{.unc = Scan_Unc_Shares,
                          .external = Scan_External_Documents, .sql = Scan_Sql_Sources, .notes = Scan_Notes_Sources,
                          .dms = Scan_Dms_Items, .mail = Scan_Mail_Stores, .act = Scan_Act_Sources, .ftp = Scan_Ftp_Sites};

// Reads 0 while the block store is closed, so the callers need no test of their own for a run
// without an index.
int32_t DocumentsInIndex() { return Blk_Is_Open() ? Blk_Header().I32(TIndexHeader::kDocumentCount) : 0; }

// Builds the 8-byte 'B' message: the kind in byte 0, bytes 1 to 3 zero, the value in bytes 4 to 7,
// low byte first. A value of 300 goes out as 2C 01 00 00 in hexadecimal.
void SendProgress(int kind) {
  ScanState& s = Scan_State();
  uint8_t data[8] = {};
  data[0] = static_cast<uint8_t>(kind);
  int32_t value = s.counters[kind];
  // The counter grows with each kept document, but the host gets what is left: with 1000 documents
  // and 940 kept it receives 60.
  if (kind == kScanKept) value = DocumentsInIndex() - value;
  for (int i = 0; i < 4; ++i) data[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  Msg_Send_Data('B', data, sizeof data);
}

ShortString Upper(std::string_view s) { return Str_Upper(s); }

// The rule tests take a folder without its trailing "\" ("C:" for a root).
std::string_view NoSlash(std::string_view folder) {
  // Takes off one "\" at most: "C:\" gives "C:" and ".\" gives ".". The result is a view into the
  // caller's string and must not outlive it.
  if (!folder.empty() && folder.back() == '\\') folder.remove_suffix(1);
  return folder;
}

// The scan state is restored on every way out of the scan.
struct ScanScope {
  std::string cwd;
  // When getcwd fails, cwd stays empty, and then neither the destructor nor Scan_Run tries to go
  // back to it.
  ScanScope() {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) cwd = buf;
    Scan_State().in_progress = true;
  }
  ~ScanScope() {
    Scan_State().in_progress = false;
    // A destructor has no way to return an error, so a failed change is passed over here; Scan_Run
    // makes its own attempt, with a report, before it ends normally.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
    }
  }
};

}  // namespace

ScanState& Scan_State() { return State<ScanState>(); }

// Kinds outside 1 to kScanKinds read as 0 and are ignored when set, which keeps
// kScanSourcesNotRead (7) off the counters array.
int32_t Scan_Counter(int kind) { return kind >= 1 && kind <= kScanKinds ? Scan_State().counters[kind] : 0; }
void Scan_Set_Counter(int kind, int32_t value) {
  if (kind >= 1 && kind <= kScanKinds) Scan_State().counters[kind] = value;
}
void Scan_Clear_Counters() {
  ScanState& s = Scan_State();
  for (int k = 0; k <= kScanKinds; ++k) s.counters[k] = s.last_tick[k] = 0;
}

// Adds to the counter at once but limits the messages: a kind is sent only when more than 7 ticks
// have passed since its last one. Amounts in between are not lost, since each message carries the
// running total and Scan_Send_Counts sends the final one.
void Scan_Count(int kind, int32_t amount) {
  if (kind < 1 || kind > kScanKinds) return;
  ScanState& s = Scan_State();
  s.counters[kind] += amount;
  const int32_t now = Clock_Dos_Ticks();
  // The unsigned comparison covers a clock that jumps back, as at midnight: the negative
  // difference becomes a very large number and the message is sent. Going forward, last 1000 and
  // now 1007 sends nothing, 1008 does.
  if (s.force_progress || static_cast<uint32_t>(now - s.last_tick[kind]) > 7) {
    s.last_tick[kind] = now;
    SendProgress(kind);
  }
}

// Adds 0 to every kind with the tick limit switched off, so the host ends up with the exact totals
// whatever the limit held back.
void Scan_Send_Counts() {
  ScanState& s = Scan_State();
  s.force_progress = true;
  for (int k = 1; k <= kScanKinds; ++k) Scan_Count(k, 0);
  s.force_progress = false;
}

void Scan_Report(std::string_view text) { Msg_Line(text); }

void Scan_Report_Summary(std::string_view label, int32_t count) {
  std::string line(label);
  line += "\t ";
  line += count == 0 ? std::string("No") : std::to_string(count);
  line += " files.";
  Scan_Report(line);
}

bool Scan_In_Progress() { return Scan_State().in_progress; }
TDocumentFormat Scan_Current_Format() { return Scan_State().format; }
uint16_t Scan_Current_Options() { return Scan_State().options; }
// The IDENT is cut to 20 characters, the width of the class text in TScanRecord, so the state
// never holds more than the record can store.
void Scan_Set_Current(TDocumentFormat format, uint16_t options, std::string_view ident) {
  ScanState& s = Scan_State();
  s.format = format;
  s.options = options;
  s.ident = ShortString(ident.substr(0, TScanRecord::kClassMax));
}
void Scan_Set_Zip_Automatic(bool on) { Scan_State().zip_automatic = on; }
void Scan_Set_Filter_Hook(ScanFilterHook hook) { Scan_State().filter = hook; }
void Scan_Set_Container_Hooks(const ScanContainerHooks& hooks) { g_containers = hooks; }
void Scan_Set_Source_Hooks(const ScanSourceHooks& hooks) { g_sources = hooks; }

// Offers the file to the container hooks in a fixed order: dBASE, binder, ZIP, CHM, MSG, EML/MHT,
// XML. A hook that returns true has dealt with the file and keeps `counter` itself; after false
// the next test is tried, and what no hook takes is counted here and goes to Scan_Add_Document as
// one document.
void Scan_File(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) {
  ScanState& s = Scan_State();
  Scan_Count(kScanFound, 1);
  TDocumentFormat f = kFmtAutomatic;
  // Equal strings mean a file met by the folder walk, which passes its full path twice; only then
  // are the rules applied. A copy stored under another name is detected automatically and keeps
  // the options and IDENT the caller left in the state.
  if (path == name) {
    TRuleApplied applied;
    f = Rule_Apply_To_File(path, &applied);
    s.format = f;
    s.options = applied.open_options;
    s.ident = applied.ident;
  } else {
    s.format = f;
  }
  Scan_Debug_Log(std::string("    ") + Fmt_Short_Name(f).str() + " " + std::string(name));
  Msg_Send_Busy();
  // Tested before any hook opens the file. A ByPass file is left out of the report, because it
  // would not have been read anyway.
  if (f != kFmtByPass && !rec.find_data.readable) {
    Scan_Report_Skip(ScanSkip::kUnreadableFile, name);
    return;
  }
  const ShortString ext = Upper(Path_Extension(path).view());
  auto took = [&](auto hook) { return hook && hook(path, rec, counter, name); };
  if (f == kFmtDbase || (f == kFmtAutomatic && ext.view() == "DBF" && Fmt_Enabled(kFmtDbase))) {
    if (f == kFmtAutomatic) {
      // The hook receives neither format nor options as arguments, so both are put in the state
      // before it is called.
      s.options = kRuleFullRec;
      s.format = kFmtDbase;
    }
    if (took(g_containers.dbase)) return;
  }
  if (f == kFmtByPass) return;
  if (f == kFmtAutomatic && took(g_containers.binder)) return;
  // Tried under any rule format and without looking at the extension: the built-in walker returns
  // false when the file is not an archive. A format fixed by the rule stays current and is applied
  // to the members.
  if (took(g_containers.zip)) return;
  if (Path_Is_Chm_File(path) && (Fmt_Enabled(kFmtHtmlFormat) || Fmt_Enabled(kFmtHtmlRawFormat)) &&
      took(g_containers.chm))
    return;
  // A rule that names the format takes the file whatever its extension; under automatic format the
  // extension must match and the format be enabled. The EML and MHT test below works the same way,
  // while XML needs its extension in both cases.
  if (((f == kFmtAutomatic && Fmt_Enabled(kFmtMsg) && ext.view() == "MSG") || f == kFmtMsg) && took(g_containers.msg)) return;
  if (((f == kFmtAutomatic && Fmt_Enabled(kFmtEml) && ext.view() == "EML") || f == kFmtEml ||
       (f == kFmtAutomatic && Fmt_Enabled(kFmtMht) && ext.view() == "MHT") || f == kFmtMht) &&
      took(g_containers.eml))
    return;
  if (((f == kFmtAutomatic && Fmt_Enabled(kFmtXml)) || f == kFmtXml) && ext.view() == "XML" && took(g_containers.xml)) return;
  ++counter;
  Scan_Add_Document(path, rec, name);
}

namespace {

// A sub-folder met while the files of its folder were scanned.
struct SubFolder {
  ShortString name;
  uint16_t attribute;
};

// The files of one folder (not its sub-folders); one listing gives both: its
// sub-folders (hidden ones too) are kept for the walk after the files.
void ScanDirectory(std::string_view folder, std::vector<SubFolder>& folders) {
  Scan_Count(kScanFolders, 1);
  int32_t counter = 0;
  TDosSearchRec rec;
  const std::string pattern = std::string(folder) + "*.*";
  // Hidden entries are asked for too, because a hidden sub-folder can still be wanted by a rule;
  // hidden files are dropped in the loop.
  Dos_Find_First(pattern, kDosReadOnly | kDosHidden | kDosDirectory, rec);
  // Kept at once, since each Dos_Find_Next replaces Dos_Error and the code of the first search is
  // needed after the loop.
  const int error = Dos_Error();
  // The trace names what a listing of the files alone would have given: 0 at
  // the first file, "not found" for a folder of none.
  bool logged = false;
  const auto log = [&](int code) {
    if (!logged) Scan_Debug_Log("  Dir " + std::string(folder) + " " + std::to_string(code));
    logged = true;
  };
  while (Dos_Error() == 0 && !Err_Flag()) {
    const bool is_folder = rec.attribute & kDosDirectory;
    if (is_folder) folders.push_back({rec.name, rec.attribute});
    // Hidden files are not indexed.
    const bool file = !is_folder && !(rec.attribute & kDosHidden);
    if (file) log(0);
    // A full path may have 254 characters at most: a folder of 200 with a name of 54 is taken,
    // with a name of 55 it is reported instead.
    const bool too_long = folder.size() + rec.name.size() >= 255;
    const int32_t limit = Engine_Settings().scan_date_limit;
    if (file && rec.size > 0 && too_long) Scan_Report_Long_Path(folder, rec.name.view(), false);
    // Empty files, and files dated at or before scan_date_limit, are passed over without a report
    // and are not counted as found. A limit of 0 turns the date test off.
    if (file && rec.size > 0 && !too_long && !(limit != 0 && limit >= rec.time)) {
      const ShortString full = ShortString(folder) + rec.name.view();
      Scan_File(full.view(), rec, counter, full.view());
    }
    Msg_Send_Busy();
    Dos_Find_Next(rec);
  }
  Dos_Find_Close(rec);
  // Does nothing when a file was already logged, so each folder gives one trace line.
  log(error != 0 ? error : plat::kFsFileNotFound);
  if (error == plat::kFsAccessDenied) Scan_Report_Skip(ScanSkip::kUnreadableFolder, folder);
  std::string label(folder);
  if (!label.empty() && label[0] == '.') label.insert(0, " ");
  Scan_Report_Summary(label, counter);
}

// The STATIC folders' documents stay in the index without being looked at.
void StaticProcessing() {
  const TIndexConfig& c = Cfg();
  if (!c.statics_configured || c.statics.empty()) return;
  const int32_t records = Db_Record_Count();
  for (int32_t i = 1; i <= records && !Err_Flag(); ++i) {
    // A clear bit means a walk has already accounted for the document; skipping it keeps it from
    // being counted as kept twice.
    if (!Zud_Test_Doc_Bit(i)) continue;
    TDocumentRecord r;
    Db_Read_Doc_Record(r, i);
    if (Err_Flag() || r.Empty()) continue;
    ShortString full = Path_Qualify_Document(r.Name().view());
    full = Upper(Dos_FExpand(full.view()).view());
    // A plain prefix comparison against the uppercase full path, so an entry matches only if it is
    // held in that same form. With an entry "C:\OLD\", the document "C:\OLD\SUB\A.TXT" is kept.
    for (const auto& st : c.statics)
      if (full.view().substr(0, st.size()) == st.view()) {
        Zud_Clear_Doc_Bit(i);
        Scan_Count(kScanKept, 1);
        break;
      }
  }
}

// Compares the settings stored in the index header with the configuration just read. True makes
// Scan_Run stop with a notice before the work file is touched, because the existing index was
// built under other settings.
bool SettingsChanged() {
  const TIndexHeader& h = Blk_Header();
  const TIndexConfig& c = Cfg();
  auto on = [&](int off) { return h.bytes[off] != 0; };
  if ((h.bytes[TIndexHeader::kLanguage] & 127) != (c.language & 127)) return true;
  if (on(TIndexHeader::kDateRecognition) != c.date_recognition) return true;
  if (on(TIndexHeader::kNumberRecognition) != c.number_recognition) return true;
  if (on(TIndexHeader::kSummaryIndexing) != c.summary_indexing) return true;
  if (on(TIndexHeader::kDotHandling) != c.dot_handling) return true;
  if (on(TIndexHeader::kFileNameIndexing) != c.file_name_indexing) return true;
  // The title text is compared by the low byte of its character sum, taken in uppercase: "ab" and
  // "AB" both give 65 + 66 = 131, so a change of case alone does not count. A sum of 300 is
  // compared as 44.
  uint32_t sum = 0;
  for (char ch : Upper(c.title_contains.view()).view()) sum += static_cast<uint8_t>(ch);
  return (h.I16(TIndexHeader::kTitleChecksum) & 0xFF) != (sum & 0xFF);
}

// The trace line is written even when the walker is null or the error flag keeps it from running.
void Source(const char* trace, void (*walker)()) {
  if (trace) Scan_Debug_Log(trace);
  if (walker && !Err_Flag()) walker();
}

}  // namespace

// Scans the files of the folder first, then calls itself for each wanted sub-folder. The
// sub-folders are collected in a list beforehand, so the directory search is closed before going
// deeper and only one is open at a time. The error flag stops the walk at every level.
void Scan_Tree(std::string_view folder) {
  if (!Scan_Enter_Folder(folder)) return;
  struct Depth {
    // Counted through an object so that walk_depth goes down again on every way out of the
    // function.
    int& d;
    explicit Depth(int& depth) : d(depth) { ++d; }
    ~Depth() { --d; }
  } depth(Scan_State().walk_depth);
  Scan_Debug_Log("SCANNING " + std::string(folder));
  std::vector<SubFolder> folders;
  ScanDirectory(folder, folders);
  for (const SubFolder& f : folders) {
    if (Err_Flag()) break;
    Msg_Send_Busy();
    // Leaves out "." and "..", without which the walk would never end, and with them every folder
    // whose name begins with a dot.
    const bool sub_folder = !f.name.empty() && f.name[0] != '.';
    if (sub_folder && folder.size() + f.name.size() >= 255) Scan_Report_Long_Path(folder, f.name.view(), true);
    // The "\" added below needs one more character: 254 for folder and name plus 1 makes 255, the
    // most a length byte can describe.
    if (sub_folder && folder.size() + f.name.size() < 255) {
      const ShortString sub = ShortString(folder) + f.name.view() + "\\";
      const bool hidden = f.attribute & kDosHidden;
      // Static folders are not entered; StaticProcessing keeps their documents later. A hidden
      // folder must also lie under a rule's root.
      if (Rule_Folder_Wanted(NoSlash(sub.view())) && !Rule_Is_Static_Path(sub.view()) &&
          (!hidden || Rule_Under_Rule_Root(NoSlash(sub.view()))))
        Scan_Tree(sub.view());
    }
  }
}

// Reads the rules, walks the sources into the work file, then reopens that file for reading, and
// leaves it open for the update when all went well. With "PRESORT" as word2, the other two words
// are handed to Scan_Presort.
void Scan_Run(std::string_view word2, std::string_view word3, std::string_view word4) {
  ScanState& s = Scan_State();
  ScanScope scope;
  // Taken before any source runs, since a source may change the current folder; Scan_Sql_Sources
  // looks for KELM.SQL under this prefix.
  s.index_prefix = Path_Current_Dir();
  Scan_Debug_Log("*** COMMENCE SCAN");
  // Every document starts with its bit set, and keeping one clears its bit. The bitmap must
  // therefore exist before the first walk.
  Zud_Alloc_Doc_Bitmap(0xFF, Db_Record_Count());
  Rule_Open();  // the drive table, then KELM.CFG
  if (Err_Flag()) return;
  if (Cfg().file_read && Cfg().lines_read == 0) Err_Report(kErrConfiguration, "KELM.CFG is empty - it names nothing to index");
  // From here on the configuration is loaded, and each return is preceded by Cfg_Free.
  if (Err_Flag() || Scan_Rules_Climb()) {
    Cfg_Free();
    return;
  }
  if (SettingsChanged()) {
    Err_Report(kErrNotice, "Perform a REINDEX for changed database options to take effect");
    Cfg_Free();
    return;
  }
  s.statics_on = DocumentsInIndex() != 0;
  s.index_held = DocumentsInIndex() != 0;
  s.drives = 0;
  s.format = 0;
  s.options = 0;
  s.ident.clear();
  s.zip_automatic = false;
  s.viewer_present = -1;
  ScanWorkFile& work = Scan_Work_File();
  const ShortString work_path = Scan_Work_File_Path();
  if (work.Create(work_path.view()) != 0) {
    Err_Report(kErrCreateFailure, "KELM.$$$");
    Cfg_Free();
    return;
  }
  Scan_Clear_Counters();
  Scan_Clear_Skips();
  Msg_Send_Data('A', nullptr, 0);
  Fmt_Build_Enabled_Table();
  Scan_Check_Rule_Folders();

  TIndexConfig& c = Cfg();
  c.current_group = kGroupHere;
  if (!Err_Flag()) Scan_Tree(".\\");
  for (char d = 'A'; d <= 'Z' && !Err_Flag(); ++d) {
    c.current_group = d;
    const std::string root = std::string(1, d) + ":\\";
    if (!Rule_Folder_Wanted(NoSlash(root))) continue;
    // One bit for each drive, A being bit 0, so C adds 4. It is set for a static drive too, which
    // is not walked but still belongs in the share map.
    s.drives |= 1u << (d - 'A');
    if (!Rule_Is_Static_Path(root)) Scan_Tree(root);
  }
  c.current_group = kGroupNetwork;
  if (c.current().has_rules) Source(nullptr, g_sources.unc);
  if (Fmt_Enabled(kFmtExternal)) Source(nullptr, g_sources.external);
  Source("SCANNING SQL", g_sources.sql);
  if (!Err_Flag()) {
    Source("SCANNING LOTUS NOTES", g_sources.notes);
    Source("SCANNING DMS", g_sources.dms);
    // The mail-store library may change the current folder: the trace shows
    // it before and after.
    Scan_Debug_Log(Path_Current_Dir().view());
    Scan_Debug_Log("SCANNING MAIL");
    Source(nullptr, g_sources.mail);
    Scan_Debug_Log(Path_Current_Dir().view());
    // Brings back the starting folder for the sources that follow. A failure is passed over here
    // because the same change is tried again at the end, where it is reported.
    if (!scope.cwd.empty() && chdir(scope.cwd.c_str()) != 0) {
    }
    if (s.statics_on && !Err_Flag()) StaticProcessing();
    Source("SCANNING ACT", g_sources.act);
    Source("SCANNING FTP", g_sources.ftp);
  }
  c.current_group = kGroupHere;

  Scan_Send_Counts();
  // A source that could not be read keeps its documents; when nothing at all
  // could be read, the update ends as a creation does, with the index as it was.
  const int32_t met = s.counters[kScanKept] - s.kept_unread;
  if (!Err_Flag()) Scan_Keep_Unread();
  // True only if nothing was queued and either the index is empty or no document was met while
  // some source could not be read. With 100 documents all met unchanged it is false, an ordinary
  // update with nothing to do.
  Scan_End_Skips(work.Records() == 0 && (DocumentsInIndex() == 0 || (met == 0 && Scan_Unread_Any())));
  // The writing side must be closed before Scan_Presort works on the records and before the file
  // is opened again for reading.
  work.Close();
  if (!Err_Flag() && word2 == "PRESORT") Scan_Presort(word3, word4);
  // The result is looked at only further down, so that the configuration is freed and the folder
  // restored even when the file cannot be opened.
  const int rc = work.Open_Read(work_path.view());
  Cfg_Free();
  if (!scope.cwd.empty() && chdir(scope.cwd.c_str()) != 0) {
    Err_Report(kErrFailure, "Cannot access " + s.index_prefix.str() + " - " + std::to_string(errno));
    return;
  }
  if (rc != 0) {
    Err_Report(kErrFailure, "Cannot access " + s.index_prefix.str() + " - " + std::to_string(rc));
    return;
  }
  // Cleared ahead of the ScanScope destructor, so the share map is written with the scan no longer
  // marked as running.
  s.in_progress = false;
  Scan_Debug_Log("GENERATE KELM.NET");
  Scan_Write_Share_Map(s.drives);
  Scan_Debug_Log("*** SCAN COMPLETE");
}

}  // namespace kelm
