/*
 * Queues the records of Notes databases as documents. The settings file in the index folder, or in
 * the current folder when no index prefix is set, lists sources, each with its database files;
 * every file is opened through the bridge and its records walked by index. The bridge must be
 * bound before its functions are used, and a raised error flag ends all three loops.
 */
#include "engine/index/scan/notes_scan.h"

#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/files/paths.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/sources/notes_source.h"
#include "platform/fs/path_resolve.h"

namespace kelm {

namespace {

// A database that does not open (handle below 1) is passed over before it counts as a folder, so
// the remaining files are still scanned.
void Scan_Database(const NotesBridge& fn, bool with_unids, const NotesSource& source, const std::string& file) {
  int32_t err = 0;
  const int32_t db = fn.OpenDatabaseByServer(file.c_str(), source.server.c_str(), source.port.c_str(), &err);
  if (db < 1) return;
  Scan_Count(kScanFolders, 1);
  int32_t counter = 0;
  const int32_t records = fn.GetNumRecords(db);
  for (int32_t i = 0; i < records && !Err_Flag(); ++i) {
    const int32_t id = fn.OpenRecordByIndex(db, i, &err);
    if (id < 1) continue;
    Scan_Count(kScanFound, 1);
    Msg_Send_Busy();
    TDosSearchRec rec;
    rec.time = static_cast<int32_t>(fn.GetRecordLastModifiedDate(id));
    rec.size = kNotesListedSize;
    fn.CloseRecord(id);
    const std::string name = Notes_Make_Address(with_unids, db, id, source.doc_title, file, source.port, source.server);
    // Skipped after being counted as found but before the counter, so the found total can exceed
    // the summary's.
    if (name.size() > 255) continue;  // no document name can hold it
    rec.name = ShortString(name);
    Scan_Set_Current(kFmtNotes, 0, {});
    ++counter;
    Scan_Add_Document(name, rec, name);
  }
  // Reached also when the error flag ends the loop, so an opened database is closed on either way
  // out.
  fn.CloseDatabase(db);
  Scan_Report_Summary("NOTES " + file, counter);
}

}  // namespace

void Scan_Notes_Sources() {
  ScanState& s = Scan_State();
  const ShortString folder = s.index_prefix.empty() ? Path_Current_Dir() : s.index_prefix;
  const ShortString file = folder + kNotesSettingsFile;
  std::string native;
  bool exists = false;
  // No settings file means no Notes sources: the scan goes on without a report.
  if (plat::ResolvePath(file.view(), plat::ResolveMode::kExisting, &native, &exists) != 0 || !exists) return;
  if (!Notes_Bind_Bridge()) return;
  const Tnotesini ini(native);
  const NotesBridge& fn = Notes_Functions();
  for (int i = 0; i < ini.GetSourceCount() && !Err_Flag(); ++i) {
    NotesSource source;
    std::vector<std::string> files;
    ini.GetSource(i, &source, &files);
    for (const std::string& f : files) {
      if (Err_Flag()) break;
      Scan_Database(fn, ini.WithUNIDs(), source, f);
    }
  }
}

}  // namespace kelm
