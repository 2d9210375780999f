// The administration command dispatcher: ZUD_Function's steps and the table
// of command words.
#include "engine/index/admin/admin_commands.h"

#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"
#include "engine/core/host_messages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/config/setting_file.h"
#include "engine/core/files/paths.h"
#include "engine/index/database/database.h"
#include "engine/index/admin/index_diagnostics.h"
#include "engine/index/admin/index_rebuild.h"
#include "engine/index/admin/report_commands.h"
#include "engine/index/update/index_creation.h"
#include "engine/index/update/update_run.h"

namespace kelm {

namespace {

void Zud_Memory() {}

// UPDATE and ADD refuse an index that the whole check (SUPPORT CHECK's) fails.
void UpdateCommand() { Zud_Update(Sup_Verify_Index); }
void AddCommand() { Zud_Add(Sup_Verify_Index); }
// CREATE's update run, inside the creation's journal.
void UpdateRow() { Zud_Run_Row("UPDATE"); }

// Word 1 picks the first matching row. A row's handler reads its options
// through Zud_Word. Modules fill the handler of their rows.
const ZudCommandRow kCommandTable[] = {
    {"CREATE", ZudMatch::kExact, 1, Zud_Create_Command},
    {"REINDEX", ZudMatch::kExact, 1, Zud_Create_Command},
    {"UPDATE", ZudMatch::kExact, 1, UpdateCommand},
    {"ADD", ZudMatch::kExact, 1, AddCommand},
    {"WAIT", ZudMatch::kExact, 1, Zud_Wait},
    {"REBUILD", ZudMatch::kExact, 1, Rbld_Optimize},
    {"OPTIMIZE", ZudMatch::kExact, 1, Rbld_Optimize},
    {"LIST", ZudMatch::kExact, 1, Zud_List},
    {"FREQ", ZudMatch::kExact, 1, Zud_Freq},
    {"VERSION", ZudMatch::kExact, 1, Zud_Version},
    {"COMMON", ZudMatch::kExact, 1, Zud_Common},
    {"MEMORY", ZudMatch::kExact, 1, Zud_Memory},
    {"PREVIEW", ZudMatch::kExact, 1, Zud_Preview},
    {"SYN", ZudMatch::kExact, 1, Zud_Syn},
    {"STAT", ZudMatch::kPrefix4, 1, Zud_Statistics},
    {"SUPPORT", ZudMatch::kExact, 2, Sup_Command},
};
constexpr int kCommandCount = sizeof kCommandTable / sizeof kCommandTable[0];

const ZudCommandRow* RowOf(std::string_view word) {
  for (const auto& row : kCommandTable) {
    const std::string_view w = row.word;
    if (row.match == ZudMatch::kExact ? word == w : word.substr(0, 4) == w) return &row;
  }
  return nullptr;
}

void NotBuilt(std::string_view word) { Err_Report(kErrFailure, std::string(word) + " is not available in this build"); }

}  // namespace

const ZudCommandRow* Zud_Command_Table(int* count) {
  if (count) *count = kCommandCount;
  return kCommandTable;
}

ZudHandler Zud_Handler_Of(std::string_view word) {
  const ZudCommandRow* row = RowOf(word);
  return row ? row->handler : nullptr;
}

void Zud_Run_Row(std::string_view word) {
  const ZudCommandRow* row = RowOf(word);
  if (!row) {
    Err_Report(kErrInvalidUtilityOption, {});
  } else if (!row->handler) {
    NotBuilt(row->word);
  } else {
    row->handler();
  }
}

void Zud_Dispatch_Command() {
  Zud_Command().add_flag = false;
  if (Zud_Command().words.count == 0) {
    Err_Report(kErrInvalidUtilityOption, {});
    return;
  }
  const ShortString word = Zud_Word(1);
  const ZudCommandRow* row = RowOf(word.view());
  if (!row || Zud_Command().words.count < row->min_words) {
    Err_Report(kErrInvalidUtilityOption, {});
    return;
  }
  if (!row->handler) {
    NotBuilt(word.view());
    return;
  }
  row->handler();
}

void Zud_Create_Command() {
  if (!Path_File_Exists(kCfgFileName)) {
    Err_Report(kErrFailure, kCfgMissingText);
    return;
  }
  ShortString word = Zud_Word(1);
  if (word.size() > 20) word.resize(20);
  Msg_Put_Screen_Text(("INDEX " + word.str()), 0);
  Zud_Create_Index(Zud_Word(2).view() != "NOUPDATE" ? UpdateRow : nullptr);
}

void Zud_Function(std::string_view command) {
  if (Db_Open_Flag()) {
    Err_Report(kErrFailure, "Database is already open - call CloseDatabase");
    return;
  }
  // Files a failed command left open belong to no open database.
  if (Db_Files_Open()) Db_Close();
  // The words are upper-cased as the folder's index keeps its text: in its
  // code page, not in the one an index opened before left.
  ShortString folder = Setting_Current_Folder();
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  if (const int cp = Db_Stored_Code_Page(folder.view()); Cp_Is_Single_Byte(cp)) Chr_Set_Index_Code_Page(cp);
  ShortString line = Str_Upper(command);
  Db_Set_Folder("");
  Msg_Clear_Status();
  ZudCommandState& z = Zud_Command();
  z.words = TWordList{};
  Cfg_Split_Words(line, z.words.count, z.words);
  if (Err_Flag()) return;
  Zud_Dispatch_Command();
}

}  // namespace kelm
