/*
 * Queues documents that are reached through two outside modules instead of the file system. Both
 * walks step a module's first/next listing, turn each entry's stamp and size into a search record,
 * set format and options in the shared scan state and then call Scan_Add_Document, which gets no
 * format argument. External entries share one fixed format; a DMS item brings its own format code,
 * and only one without a usable code is fetched to a local file for detection.
 */
#include "engine/index/scan/module_scans.h"

#include <string>

#include "engine/core/error.h"
#include "engine/core/error_codes.h"
#include "engine/core/host_messages.h"
#include "engine/core/files/paths.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/bridges/dms_bridge.h"
#include "engine/input/bridges/external_bridge.h"
#include "platform/fs/file_ops.h"

namespace kelm {

void Scan_External_Documents() {
  if (!Ext_Bridge_Loaded()) {
    Err_Report(kErrNotice, kExtScanNoModule);
    return;
  }
  Scan_Debug_Log("SCAN EAM");
  Scan_Count(kScanFolders, 1);
  ScanState& s = Scan_State();
  const ExtModuleFunctions& f = Ext_Functions();
  int32_t counter = 0;
  unsigned char path[256] = {};
  uint32_t stamp = 0;
  int32_t size = 0;
  // Nonzero means an entry was delivered here, the reverse of the DMS calls below, where 0 does.
  for (int16_t more = f.Ext_Scan_First_Directory(path, &stamp, &size); more && !Err_Flag();
       more = f.Ext_Scan_Next_Directory(path, &stamp, &size)) {
    const ShortString name = Ext_From_Short(path);
    Scan_Count(kScanFound, 1);
    Msg_Send_Busy();
    if (name.empty()) continue;
    TDosSearchRec rec;
    rec.time = static_cast<int32_t>(stamp);
    rec.size = size;
    s.format = kFmtExternal;
    s.options = 0;
    ++counter;
    Scan_Add_Document(name.view(), rec, name.view());
  }
  Scan_Report_Summary("External", counter);
}

namespace {
// Keeps prefix plus reference within 255 bytes: a prefix of 5 would leave 250 for the reference.
constexpr size_t kMaxDmsReference = 255 - kDmsPrefixLength;
}  // namespace

void Scan_Dms_Items() {
  ScanState& s = Scan_State();
  const ShortString folder = s.index_prefix.empty() ? Path_Current_Dir() : s.index_prefix;
  if (!Path_File_Exists((folder + kDmsSettingsFile).view())) return;
  if (!Dms_Bridge_Load(folder)) {
    // A source the index names and none of it read is no success to keep
    // quiet about; its items stay as indexed.
    Scan_Report(kDmsModuleMissing);
    Scan_State().keep_dms = true;
    return;
  }
  Scan_Count(kScanFolders, 1);
  const DmsFunctions& f = Dms_Functions();
  int32_t counter = 0;
  char ref[256] = {};
  int32_t size = 0;
  uint32_t stamp = 0;
  uint8_t format = 0;
  for (int32_t rc = f.DMSFindFirst(ref, &size, &stamp, &format); rc == 0 && !Err_Flag();
       rc = f.DMSFindNext(ref, &size, &stamp, &format)) {
    ref[sizeof ref - 1] = 0;
    const std::string reference(ref);
    Scan_Count(kScanFound, 1);
    Msg_Send_Busy();
    // A name cut to fit would fetch another item, or none.
    if (reference.empty() || reference.size() > kMaxDmsReference) continue;
    const ShortString name = ShortString(std::string("DMS: ") + reference);
    TDosSearchRec rec;
    rec.time = static_cast<int32_t>(stamp);
    rec.size = size;
    // A code no reader knows is detected.
    s.format = format > kFmtLastCode ? kFmtAutomatic : format;
    s.options = 0;
    ++counter;
    // With the format given, nothing is fetched: the document name also serves as the path.
    if (s.format != kFmtAutomatic) {
      Scan_Add_Document(name.view(), rec, name.view());
      continue;
    }
    // Checked before the fetch, so an unchanged item costs no copy; it is already in the summary's
    // counter.
    if (Scan_Known_Unchanged(name.view(), rec.time, kFmtAutomatic)) continue;
    // Detection reads a local file of the item.
    ShortString local;
    int32_t flags = 0;
    uint32_t file_stamp = 0;
    if (!Dms_Get_File(reference, local, flags, file_stamp)) continue;
    Scan_Add_Document(local.view(), rec, name.view());
    // Without this flag the module handed out a file that is not a temporary copy, and it must
    // stay.
    if (flags & KELM_DMS_TEMPORARY_COPY) plat::DeleteFile(local.view());
  }
  f.DMSFindClose();
  Scan_Report_Summary("DMS ", counter);
}

}  // namespace kelm
