// What the result records need of the database, and the seam through which
// the result exports hand a document record to browsing.
#pragma once

#include "engine/index/database/document_record.h"
#include "engine/lists/reference_list.h"

namespace kelm {

// Get_Base_Dir_For_Document_Record makes a document record the engine's
// current document record, which browsing owns: browsing installs the
// routine that takes it (at load time). The record is kept here as well.
using CurrentRecordHook = void (*)(const TDocumentRecord& record);
void Res_Set_Current_Record_Hook(CurrentRecordHook hook);
void Res_Set_Current_Document_Record(const TDocumentRecord& record);
// The record last handed over (for the hook-less case and tests).
const TDocumentRecord& Res_Last_Current_Document_Record();

// Reads document record n for the result modules (Db_Read_Doc_Record unless
// a test put a table of records in its place).
void Res_Read_Doc_Record(TDocumentRecord& record, int32_t n);
// Records first..first+count-1 in one transfer (Db_Read_Doc_Run); false, with
// nothing reported, when they must be read one by one (always with a test's
// table).
bool Res_Read_Doc_Run(int32_t first, int32_t count, TDocumentRecord* out);
// The records of documents[0..n) to the sink on the worker threads
// (Db_Read_Doc_Many); false, with nothing reported, when they must be read
// one by one (always with a test's table).
bool Res_Read_Doc_Many(const int32_t* documents, int32_t n, int32_t parts, const DocRecordSink& sink);
using DocRecordReader = void (*)(TDocumentRecord& record, int32_t n);
void Res_Set_Doc_Record_Reader_For_Testing(DocRecordReader reader);  // nullptr: the database

}  // namespace kelm
