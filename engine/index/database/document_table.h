// The document table KELM.IXC of the open index: fixed records addressed by
// the index's own (local) document number, record n at (n - 1) x record size.
// The database module owns it; other modules read and write records through
// Db_Read_Doc_Record / Db_Write_Doc_Record, which add chain translation and
// path corrections.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/index/database/document_record.h"

namespace kelm {

// Creates an empty table (truncating an old one); false after reporting.
bool Dt_Create(std::string_view path);
// Opens with a share mode (kShareUpdate, kShareReaders); false after reporting.
bool Dt_Open(std::string_view path, int16_t share_mode);
void Dt_Close();
bool Dt_Is_Open();
bool Dt_Writable();

// 612, or 484 in an index optimised for CD.
int16_t Dt_Record_Size();
void Dt_Set_Record_Size(int16_t size);

// Records held by the file (its size / record size, a partial record not counted).
int32_t Dt_Record_Count();
// DOS stamp of the file when it was opened.
int32_t Dt_Open_Time();

// Local record n (1-based). A read clears the record first and fills what the
// file holds (484 bytes in a CD index); a read past the end gives 2026.
bool Dt_Read(int32_t n, TDocumentRecord& record);
bool Dt_Write(int32_t n, const TDocumentRecord& record);
// Local records first..first+count-1 in one transfer into `out` (count x
// record size bytes). Reports nothing: false when any of them cannot be read,
// and the caller reads them one by one instead.
bool Dt_Read_Run(int32_t first, int32_t count, uint8_t* out);
// The records numbers[0..n) (local, each 1 or more) as Dt_Read gives them,
// read in runs of close numbers on up to `threads` threads: the numbers are
// cut into `parts` stretches, each read in order on one thread, and sink(part,
// i, record) is called for numbers[i] on the thread that read it. Only where
// this open's reads are plain transfers that threads may make side by side;
// false, nothing reported, where they are not or a transfer failed (the sink
// may then have had some of them).
bool Dt_Read_Many(const int32_t* numbers, int32_t n, int32_t parts, int threads, const DocRecordSink& sink);
// Changes whenever the table may hold other bytes than before (an open,
// close, write or cut), so that copies read earlier can be told stale.
uint32_t Dt_Generation();
bool Dt_Flush();
// Cuts the table after `records` records (de-indexing of the last
// documents); false after reporting 2009.
bool Dt_Truncate(int32_t records);

}  // namespace kelm
