// The dBASE walker: the live records of a table become documents, each
// record whole (record mode) or each of its non-empty memo fields, named and
// stamped by the table reader.
#include <string>

#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/index_config.h"
#include "engine/index/scan/scan_containers.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/readers/data/dbase_reader.h"

namespace kelm {

namespace {
// Every record document is listed with this size.
constexpr int32_t kRecordDocumentSize = 1024;

void Add_Record_Document(int field, TDosSearchRec& rec) {
  const ShortString name = Dbf_Record_Name(field);
  rec.time = Dbf_Record_Time_Stamp(field == 0 ? 1 : field);
  if (name.empty() || (field > 0 && rec.time == 0)) return;
  Scan_Add_Document(name.view(), rec, name.view());
}
// Why Dbf_Open_Table refused a table.
std::string Refusal(int16_t opened) {
  switch (opened) {
    case kDbfCannotOpen: return "dBASE table could not be opened";
    case kDbfShortHeader: return "dBASE table header damaged or cut short";
    case kDbfBadVersion: return "dBASE table of a version not read (Visual FoxPro, dBASE 7)";
    case kDbfShortField: return "dBASE field descriptors damaged or cut short";
    case kDbfNoMemoFile: return "dBASE table without its memo file";
    default: return "not a readable dBASE or FoxPro table (" + std::to_string(opened) + ")";
  }
}
}  // namespace

bool Scan_Dbase_Table(std::string_view path, const TDosSearchRec& found, int32_t& counter, std::string_view name) {
  const ScanState& s = Scan_State();
  const int16_t opened = Dbf_Open_Table(ShortString(path), s.options, s.ident.view());
  if (opened != kDbfOk) {
    // A table the reader refuses is named with why, and counts among the
    // documents not indexed: a run of such tables alone indexed nothing.
    Scan_Report_Not_Indexed(name, Refusal(opened));
    return true;
  }
  Scan_Debug_Log("    DBF " + std::string(path));
  ++counter;
  TDosSearchRec rec = found;
  rec.size = kRecordDocumentSize;
  const bool record_mode = (s.options & kRuleFullRec) != 0;
  const int memos = Dbf_Memo_Count();
  while (!Err_Flag() && Dbf_Read_Next_Record(true)) {
    Msg_Send_Busy();
    if (record_mode) {
      Add_Record_Document(0, rec);
    } else {
      for (int g = 1; g <= memos && !Err_Flag(); ++g) Add_Record_Document(g, rec);
    }
  }
  Dbf_Close_Table();
  return true;
}

}  // namespace kelm
