// The database: an index folder with its block files (KELM.IXA, KELM.IXB), its
// document table (KELM.IXC, engine/index/database/document_table.h), its configuration
// KELM.CFG and optional companions (KELM.NET, KELM.SET, KELM.SYN, KELM.FLD,
// KELM.SQL, KELM.IXD). This module opens and closes a database for reading or
// for update, joins several indexes into one chained database whose document
// numbers are global, reads the share map KELM.NET, corrects stored document
// paths when the index has moved, and makes the automatic index backups.
//
// Every operation reports failures through Err_Report and returns; callers
// test Err_Flag() after each step. Paths are Windows-form engine paths.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/error_codes.h"
#include "engine/core/strings/short_string.h"
#include "engine/index/store/block_store.h"
#include "engine/index/database/chain_link.h"
#include "engine/index/database/document_record.h"
#include "engine/index/database/open_settings.h"
#include "engine/index/chains/nibble_number.h"  // Db_Read_Nibble_Number
#include "engine/index/vocabulary/vocabulary_tree.h"

namespace kelm {

constexpr int kDbMaxIncludeDepth = 10;
constexpr int kDbMaxShareEntries = 30;

// ---- The exports' work (engine/api/database_exports.cpp frames them) ----

// Open_Database: a folder or a comma-separated list of folders.
void Database_Open(std::string_view folders, bool for_update);
// Close_Database: closes the open database, if any (the open flag is set).
// Also closes files that an administration command left open.
void Database_Close();
// Whether a database is open: Open_Database's flag (set by it, cleared by
// Close_Database), or index files that an administration command has open
// (so the closes of Close_Instance and of a fatal error reach them too).
bool Db_Is_Open();
// The code page of the text of the index whose files are in `files` (a
// folder with its "\\"), from its header on disk, without opening it: the
// language's for a multi-byte language, else the header's (1252 for an index
// made before the header kept one); 0 when no index header can be read there.
int Db_Stored_Code_Page(std::string_view files);
// Open_Database's flag alone.
bool Db_Open_Flag();
// Direct_IXC_Read / Direct_IXC_Write / Rename_Indexed_Document results.
int32_t Db_Direct_Read(std::string_view name, uint8_t* record);
int16_t Db_Direct_Write(std::string_view name, const uint8_t* record);
int16_t Db_Rename_Document(std::string_view old_name, std::string_view new_name);
// Get_Chained_Database_List: 64 x 272 bytes and the link count.
void Db_Copy_Link_Table(uint8_t* links, int16_t* count);

// ---- Internal operations ----

// Opens the database of the database folder (Db_Folder()) for reading or for
// update with a share mode (kShareUpdate or kShareReaders).
void Db_Open(bool for_update, int16_t share_mode);
// Opens for reading without checking the files' sizes against the header, so
// that the diagnostics can report on a damaged index.
void Db_Open_For_Diagnosis();
// Closes trees, block files, document table and companions.
void Db_Close();
// Creates a new, empty index in the current folder from the configuration
// (Cfg(), already read).
void Db_Create();
// Whether the files of an index (block files, document table) are open.
bool Db_Files_Open();

// The database folder (ends in "\"; in a chain the current link's folder;
// after PATHTODOCS that folder) and the top folder named to the open.
ShortString Db_Folder();
void Db_Set_Folder(std::string_view folder);  // a "\" is appended; "" = the current folder at open
ShortString Db_Top_Folder();

// The settings of the last open.
const TDbOpenSettings& Db_Settings();
// The foreign-file-system switch (EXT_Foreign_File_System): until the next open.
void Db_Set_Foreign_File_System(bool on);

// Records. n is a global document number (1-based).
void Db_Read_Doc_Record(TDocumentRecord& record, int32_t n);
// Records first..first+count-1 as Db_Read_Doc_Record gives them, in one
// transfer (count <= kDbDocRunMax). Reports nothing: false when the run cannot
// be read so (a chain, a record past the end), and the caller reads singly
// (out may then hold part of the run).
constexpr int32_t kDbDocRunMax = 64;
bool Db_Read_Doc_Run(int32_t first, int32_t count, TDocumentRecord* out);
// The records of documents[0..n) (any order) as Db_Read_Doc_Record gives
// them, handed to the sink on the worker threads that read them (Dt_Read_Many:
// `parts` stretches, one thread each). Reports nothing: false when they cannot
// be read so (a chain, names this open corrects, a writer's open, a record
// past the end), and the caller reads singly (the sink may have had some).
bool Db_Read_Doc_Many(const int32_t* documents, int32_t n, int32_t parts, int threads, const DocRecordSink& sink);
// Changes with every open, close, write or cut of the document table: a
// record read ahead is used only while it stays the same.
uint32_t Db_Doc_Record_Generation();
void Db_Write_Doc_Record(const TDocumentRecord& record, int32_t n);
// Record size of the open table: 612, or 484 in a CD-optimised index.
int16_t Db_Record_Size();
// Records in the open KELM.IXC (of the current link in a chain).
int32_t Db_Record_Count();
// Records of the whole database: in a chain the last link's last number, else
// Db_Record_Count(). The highest valid document number.
int32_t Db_Global_Record_Count();

// Chains.
int16_t Db_Link_Count();
int16_t Db_Current_Link();  // 0 = none
const TChainLink& Db_Link(int16_t n);  // 1..Db_Link_Count()
int16_t Db_Link_Of_Doc(int32_t n);    // the last link whose range holds n; 0 none
void Db_Select_Link(int16_t n);
void Db_Add_Link(std::string_view folder);
void Db_Read_Includes(std::string_view cfg_path);
// Whether the file holds INCLUDE lines; names_new (may be null) tells whether
// one names a folder that is not yet linked.
bool Db_Cfg_Has_Includes(std::string_view cfg_path, bool* names_new = nullptr);
bool Db_Link_Exists(std::string_view folder);
// Local number of global number n in its link (n itself when unchained).
int32_t Db_Local_Number(int32_t n);

// The vocabulary trees of the open index (of the current link in a chain):
// tree 1 words (keys of at most 20), tree 2 document names (255).
TVtreeHandle& Db_Word_Tree();
TVtreeHandle& Db_Name_Tree();

// KELM.NET of the database folder into the share map (also handed to document
// input). Entries: local path TAB UNC path.
void Db_Read_Net_List();
// Closes and reopens KELM.IXC and the block files for reading.
void Db_Reopen_Files();
// The automatic backup before an update (AutoIndexBackup n > 0).
void Db_Backup_Index();

// Global number of the indexed document with exactly this stored name (0 when
// not indexed): tree 2 of every link in turn, the first holding it wins, plus
// the link's base.
int32_t Browse_Find_Document_Number(std::string_view name);

// The steps that subsystems of the layers above take when Open_Database
// opens a database and Close_Database closes it. Each module fills its own
// slot once at load time; a slot has a fixed place in the sequence, so the
// order does not depend on which module registered first. An empty slot is
// skipped (a program without that module has nothing of it to open or free).
struct DbSteps {
  // After the files open, before the field file loads: the synonym rings of
  // the database folder (the PATHTODOCS folder when one is set; ends in "\").
  void (*open_synonyms)(std::string_view folder) = nullptr;
  // Before the files close: the open find (its lists and result records).
  void (*close_find)() = nullptr;
  // After the files close, in this order: the saved-query store, the synonym
  // rings.
  void (*release_saved_queries)() = nullptr;
  void (*release_synonyms)() = nullptr;
  // Whether a find is open: a link selected then takes in the documents a
  // concurrent update appended to it (the link-growth correction).
  bool (*find_running)() = nullptr;
};
DbSteps& Db_Steps();

}  // namespace kelm
