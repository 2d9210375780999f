/*
 * Turns contact records into scan documents: each section name of the settings file is opened as a
 * database, and its contacts are walked one by one. A contact's text is built in memory only to
 * get the size and stamp that the scan is given in place of a file's, then cleared.
 */
#include "engine/index/scan/act_scan.h"

#include <string>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/files/paths.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/sources/act_source.h"
#include "engine/input/memory_image.h"
#include "platform/fs/path_resolve.h"
#include "platform/ini/profile.h"

namespace kelm {

void Scan_Act_Sources() {
  ScanState& s = Scan_State();
  const ShortString folder = s.index_prefix.empty() ? Path_Current_Dir() : s.index_prefix;
  std::string native;
  bool exists = false;
  if (plat::ResolvePath((folder + kActSettingsFile).view(), plat::ResolveMode::kExisting, &native, &exists) != 0 ||
      !exists)
    return;
  // An error flag already set on entry must not stop this source, so the loops below end only on
  // one raised here.
  const bool flag_before = Err_Flag();
  for (const std::string& database : plat::ProfileSections(native)) {
    if (Err_Flag() && !flag_before) break;
    ShortString error;
    Act_Open_Database(database, error);
    if (!error.empty()) {
      // The rest of the index is still built: the error stays the run's answer.
      const std::string line = "ACT " + database + " " + error.str();
      Scan_Report(line);
      Err_Report(kErrNotice, line);
      if (!flag_before) Err_Set_Flag(false);
      // Databases named after the one that failed are not tried.
      break;
    }
    Scan_Count(kScanFolders, 1);
    int32_t counter = 0;
    TMemoryImageOfDocument image;
    for (bool more = Act_First_Contact(); more && !Act_At_End() && !(Err_Flag() && !flag_before);
         more = Act_Next_Contact()) {
      Scan_Count(kScanFound, 1);
      Msg_Send_Busy();
      // The name is built from database and contact id, and serves as both names given to the
      // scan.
      const std::string name = Act_Document_Name(database, Act_Contact_Id());
      ShortString title;
      if (!Act_Build_Record_Text(image, title)) continue;
      TDosSearchRec rec;
      rec.size = image.length;
      rec.time = Act_Text_Stamp(image);
      s.format = kFmtAct;
      s.options = 0;
      ++counter;
      Scan_Add_Document(name, rec, name);
      MemImage_Clear(image);
    }
    // A contact whose text could not be built skips the clear in the loop, so the image is cleared
    // once more here.
    MemImage_Clear(image);
    Scan_Report_Summary("ACT " + database, counter);
  }
}

}  // namespace kelm
