// dBASE III, dBASE IV and FoxPro tables read record by record. In record mode
// (the FULLREC rule option) a record is one document holding every field; in
// memo mode every non-empty memo field of a record is a document of its own.
// The update scan opens a table, walks its records and asks here for each
// document's name and change stamp; a record document opens by that name.
//
// One table is open at a time in an instance (the scan's walk, or the record
// document being opened). A record document's text (labels, values, memos) is
// laid into the memory image when it opens, so a reader checkpoint is its
// position in the image and the table is let go at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "engine/input/reader_registry.h"

namespace kelm {

// Results of Dbf_Open_Table.
constexpr int16_t kDbfOk = 0;
constexpr int16_t kDbfCannotOpen = 1;
constexpr int16_t kDbfShortHeader = 2;  // also a header whose lengths the file cannot hold
constexpr int16_t kDbfBadVersion = 3;
constexpr int16_t kDbfShortField = 4;   // also a field that lies past the record
constexpr int16_t kDbfNoMemoFile = 5;

// Opens the table at `path` (and its memo file). `options` are the rule's
// option flags (FULLREC: record mode; IDENT: a title field, named by
// `title_field` or else the first field that is not a memo).
int16_t Dbf_Open_Table(const ShortString& path, uint16_t options, std::string_view title_field = {});
void Dbf_Close_Table();
// The next record (with `skip_deleted`, the next live one); false at the end.
bool Dbf_Read_Next_Record(bool skip_deleted);
// Memo fields of the open table (at most 10).
int Dbf_Memo_Count();
// The document name of the current record (memo field `field`, 0 in record
// mode); empty when that memo field is empty.
ShortString Dbf_Record_Name(int field);
// The change stamp of the current record (memo field `field`; 0 the current
// memo).
int32_t Dbf_Record_Time_Stamp(int field);
// Opens the record document of a name Dbf_Record_Name built (the rule's
// options in Rdr().Options): the table stays open for the open step.
bool Dbf_Open_Record(const ShortString& name);
// The path of the open table (empty when none is open).
ShortString Dbf_Table_Path();
// Positions the open table at record `record` (from 1) and reads it.
bool Dbf_Seek_Record(int32_t record);
// The length of the memo at `block` (dBASE IV and FoxPro; dBASE III: up to
// its byte 26), bounded by the memo file.
int64_t Dbf_Memo_Open_Block(uint32_t block);

// The dispatcher's entry of format 23: the reader of the record's text.
const FormatReaderEntry& Dbf_Reader_Entry();

}  // namespace kelm
