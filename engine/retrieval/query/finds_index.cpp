/*
 * Answers a find's questions about the open index by passing them to the database module, the
 * block store header and the configuration, keeping no state itself.
 */
#include "engine/retrieval/query/finds_index.h"

#include "engine/core/config/index_config.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/database.h"

namespace kelm {

bool Qry_Database_Open() { return Db_Is_Open(); }
TVtreeHandle& Qry_Word_Tree() { return Db_Word_Tree(); }
int16_t Qry_Link_Count() { return Db_Link_Count(); }
int16_t Qry_Current_Link() { return Db_Current_Link(); }
void Qry_Select_Link(int16_t link) { Db_Select_Link(link); }

int32_t Qry_Link_Base() {
  const int16_t link = Db_Current_Link();
  // Links count from 1. With links of 2, 1 and 2 documents the third has base 3, so its document 2
  // is global 5.
  return Db_Link_Count() > 0 && link >= 1 ? Db_Link(link).base : 0;
}

int32_t Qry_Link_Records(int16_t link) {
  return link >= 1 && link <= Db_Link_Count() ? Db_Link(link).records : 0;
}

int32_t Qry_Document_Records() { return Db_Record_Count(); }

bool Qry_All_Records_Live() {
  // The open test comes first so that the header is read only from an open index.
  return Blk_Is_Open() && Blk_Header().I32(TIndexHeader::kDocumentCount) == Db_Record_Count();
}

bool Qry_Document_Present(int32_t n) {
  TDocumentRecord record;
  // The record is read by global number, so the local n is raised first.
  Db_Read_Doc_Record(record, n + Qry_Link_Base());
  return !record.Empty();
}

bool Qry_File_Names_Indexed() {
  return Blk_Is_Open() && Blk_Header().bytes[TIndexHeader::kFileNameIndexing] != 0;
}

bool Qry_Numbers_Common() { return Cfg().numbers_common; }
bool Qry_Index_Shared() { return Blk_Is_Shared(); }

}  // namespace kelm
