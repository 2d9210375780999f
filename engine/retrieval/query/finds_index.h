// What a find reads of the open index: the word tree of the current link,
// the links of a chained index and the presence of documents. One place that
// maps the find onto the database module.
#pragma once

#include <cstdint>

#include "engine/index/vocabulary/vocabulary_tree.h"

namespace kelm {

bool Qry_Database_Open();
// Tree 1 of the current link.
TVtreeHandle& Qry_Word_Tree();
// Links of a chained index (0 when the index is not chained), the current
// link and its number base (what its document numbers are raised by).
int16_t Qry_Link_Count();
int16_t Qry_Current_Link();
void Qry_Select_Link(int16_t link);
int32_t Qry_Link_Base();
// Records of a link's document table as the link table knows them.
int32_t Qry_Link_Records(int16_t link);
// Records of the current link's document table, and whether the header's
// document count equals it (every number is then a live document).
int32_t Qry_Document_Records();
bool Qry_All_Records_Live();
// Whether record n (local number) of the current link holds a document.
bool Qry_Document_Present(int32_t n);
// Settings of the current link: file names indexed (they fill paragraph 1),
// numbers as common words, the index shared with an updater.
bool Qry_File_Names_Indexed();
bool Qry_Numbers_Common();
bool Qry_Index_Shared();

}  // namespace kelm
