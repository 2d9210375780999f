// Stand-in until the database module lands: no database is ever open.
#include "engine/index/database.h"

#include <cstring>
#include <string>

#include "engine/core/error.h"

namespace kelm {

namespace {
// The void functions that call this have no result to return, so the error report is their only
// sign of failure.
void NotBuilt(const char* what) { Err_Report(2000, std::string(what) + " is not available in this build"); }
// These objects exist so that the accessors returning references have something valid to refer to;
// all callers share them.
TVtreeHandle g_tree1, g_tree2;
TChainLink g_link;
TDbOpenSettings g_settings;
DbOpenHooks g_hooks;
}  // namespace

// Writes exactly kChainLinkSize bytes at p. The folder goes in as a length byte and its
// characters, so a six-character folder gives 6 and then the text. Clearing first leaves zeros
// after it instead of old memory.
void TChainLink::Encode(uint8_t* p) const {
  std::memset(p, 0, kChainLinkSize);
  p[0] = static_cast<uint8_t>(folder.size());
  std::memcpy(p + 1, folder.data(), folder.size());
  StoreI32(p + kRecords, records);
  StoreI32(p + kBase, base);
  StoreI32(p + kFirst, first);
  StoreI32(p + kLast, last);
}

bool Db_Is_Open() { return false; }
void Database_Close() {}
void Database_Open(std::string_view, bool) { NotBuilt("Open_Database"); }
// The buffer is left untouched, so a caller must test for -1 before using it.
int32_t Db_Direct_Read(std::string_view, uint8_t*) { return -1; }
int16_t Db_Direct_Write(std::string_view, const uint8_t*) { return -1; }
int16_t Db_Rename_Document(std::string_view, std::string_view) { return 3; }
// Only the count is written, and a null count is accepted; the table bytes keep what they held.
void Db_Copy_Link_Table(uint8_t*, int16_t* count) { if (count) *count = 0; }
void Db_Open(bool, int16_t) { NotBuilt("Db_Open"); }
void Db_Close() {}
void Db_Create() { NotBuilt("Db_Create"); }
bool Db_Files_Open() { return false; }
ShortString Db_Folder() { return {}; }
void Db_Set_Folder(std::string_view) {}
ShortString Db_Top_Folder() { return {}; }
const TDbOpenSettings& Db_Settings() { return g_settings; }
// The record is cleared before the error is reported, so a caller that carries on does not see an
// earlier document's data.
void Db_Read_Doc_Record(TDocumentRecord& r, int32_t) { r.Clear(); NotBuilt("Db_Read_Doc_Record"); }
void Db_Write_Doc_Record(const TDocumentRecord&, int32_t) { NotBuilt("Db_Write_Doc_Record"); }
int16_t Db_Record_Size() { return kDocRecordSize; }
int32_t Db_Record_Count() { return 0; }
int32_t Db_Global_Record_Count() { return 0; }
int16_t Db_Link_Count() { return 0; }
int16_t Db_Current_Link() { return 0; }
const TChainLink& Db_Link(int16_t) { return g_link; }
int16_t Db_Link_Of_Doc(int32_t) { return 0; }
void Db_Select_Link(int16_t) {}
void Db_Add_Link(std::string_view) {}
void Db_Read_Includes(std::string_view) {}
// The flag is set even though the answer is no, so the caller's variable is never left undefined.
bool Db_Cfg_Has_Includes(std::string_view, bool* names_new) { if (names_new) *names_new = false; return false; }
bool Db_Link_Exists(std::string_view) { return false; }
// Without links there is no base to subtract, so number 7 stays 7.
int32_t Db_Local_Number(int32_t n) { return n; }
TVtreeHandle& Db_Word_Tree() { return g_tree1; }
TVtreeHandle& Db_Name_Tree() { return g_tree2; }
void Db_Read_Net_List() {}
void Db_Reopen_Files() {}
void Db_Backup_Index() {}
int32_t Browse_Find_Document_Number(std::string_view) { return 0; }
void Db_Set_Open_Hooks(const DbOpenHooks& hooks) { g_hooks = hooks; }

}  // namespace kelm
