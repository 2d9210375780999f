#include "engine/index/scan/sql_scan.h"

#include <string>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/files/paths.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/bridges/sql_bridge.h"

namespace kelm {

namespace {

// The module's last error, when it has one, to the host and as error 200.
// The run goes on: the error text stays the run's answer, while the rest of
// the index is still built (stopping here would leave it half made).
void Report_Last_Error() {
  const ShortString text = Sql_Bridge_Last_Error();
  if (text.empty()) return;
  const std::string line = "SQL Error: " + text.str();
  Scan_Report(line);
  const bool flag_before = Err_Flag();
  Err_Report(kErrNotice, line);
  if (!flag_before) Err_Set_Flag(false);
}

}  // namespace

void Scan_Sql_Sources() {
  ScanState& s = Scan_State();
  const ShortString folder = s.index_prefix.empty() ? Path_Current_Dir() : s.index_prefix;
  if (!Path_File_Exists((folder + "KELM.SQL").view())) return;
  if (!Sql_Bridge_Ensure(folder.view()) || !Sql_Bridge_First_Source(folder.view())) {
    Report_Last_Error();
    return;
  }
  for (bool another = true; another;) {
    Scan_Count(kScanFolders, 1);
    int32_t counter = 0;
    const bool flag_before = Err_Flag();
    ShortString reference;
    int32_t stamp = 0;
    for (bool first = true; Sql_Bridge_Scan_Next(first, reference, stamp) && !reference.empty(); first = false) {
      Scan_Count(kScanFound, 1);
      Msg_Send_Busy();
      if (Err_Flag() && !flag_before) break;
      TDosSearchRec rec;
      rec.time = stamp;
      rec.size = kSqlRecordSize;
      s.format = kFmtSql;
      s.options = 0;
      ++counter;
      Scan_Add_Document(reference.view(), rec, reference.view());
    }
    const bool interrupted = Err_Flag() && !flag_before;
    Report_Last_Error();
    ShortString name;
    another = Sql_Bridge_Done_Next(name) && !interrupted;
    Scan_Report_Summary("SQL " + name.str(), counter);
    Report_Last_Error();
  }
}

}  // namespace kelm
