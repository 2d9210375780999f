// Browsing an open document: a found document (result record n, with that
// record's references as its hits) or a file named by the caller (no hits) is
// opened in a document slot; its lines come from the slot's display line
// cache with the hits marked, and the caller steps from hit to hit. Document
// handles are slot numbers 2..24; each export makes the handle's slot current.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"

namespace kelm {

// Open results besides a handle (2..24).
constexpr int16_t kBrowseNoSlot = 0;         // error 200 "Maximum documents already browsed"
constexpr int16_t kBrowseUndetectable = -1;  // format unknown; the front page failed
constexpr int16_t kBrowseChanged = -2;       // changed since indexed, not forced
// -n: the reader could not open the file (its open code n).

// Browsing tells which document record it read to the data codes, which sit
// above it (code 41 names the record); they install the routine at load time.
struct TDocumentRecord;
using BrowseRecordNoteHook = void (*)(const TDocumentRecord& record);
void Browse_Set_Record_Note_Hook(BrowseRecordNoteHook hook);

// ---- The exports' work (engine/api/browse_exports.cpp and
// display_line_exports.cpp frame them) ----

// `path` receives at most 255 characters and a NUL (outputs may be null).
int16_t Browse_Api_Open_Document(int32_t n, int16_t force, int32_t* lines, int16_t* format, char* path);
int16_t Browse_Api_Open_Unfound_Document(const ShortString& name, int32_t* lines, int16_t* format, char* path);
void Browse_Api_Close_Document(int32_t handle);
int32_t Browse_Api_Time_Stamp(int32_t handle);
int32_t Browse_Api_Line_With_Hit_After(int32_t handle, int32_t line);
int32_t Browse_Api_Line_With_Hit_Before(int32_t handle, int32_t line);
// `text` receives at most 226 characters and a NUL (a 227-byte buffer).
void Browse_Api_Get_Document_Line(int32_t handle, int32_t n, char* text);
int16_t Browse_Api_Line_Page_No(int32_t handle, int32_t n);
void Browse_Api_Hit_Context(int32_t handle, int32_t hit, int32_t* info);

// ---- Internal operations ----

// Makes the slot of a handle current; error 2000 "Invalid document handle"
// and false for a handle outside 1..24 or of a free slot.
bool Browse_Select_Document(int32_t handle);
// Opens result record n (the current slot must be a fresh one): 0 or a
// negative code. After a failed open the reader is closed and
// releasing the slot frees what the attempt took.
int16_t Browse_Open_Document(int32_t n, bool force);
// Opens an indexed document; `first`..`last` are its hits in CurrentRlist
// (last < first: none). The number may be given negated.
int16_t Browse_Open_Document_Number(int32_t document, bool force, int32_t first, int32_t last);
// Opens a file that is not indexed.
int16_t Browse_Open_Unfound_Document(const ShortString& path);
// Closes the document of the current slot (the slot stays taken).
void Browse_Close_Document();
// Close_Document's work for a slot, also for every open slot at instance close.
void Browse_Close_Slot(int16_t slot);

// Whether a document's file changed since it was indexed (DOS stamps): equal
// within 2 (packed), for PDF without a current stamp, or shifted by whole
// half-hours under 12 hours (time zones, daylight saving).
bool Browse_Document_Changed(int32_t stored, int32_t current, uint8_t format);

// The open document of the current slot.
bool Browse_Document_Is_Open();
ShortString Browse_Current_Path();
ShortString Browse_Current_Stored_Name();  // the record's name (the path for an open by name)
uint8_t Browse_Current_Format();
int32_t Browse_Current_Stored_Time_Stamp();
int32_t Browse_Line_Count();
int32_t Browse_Hit_Count();
// Line n of the open document with its marks (empty outside 1..line count).
ShortString Browse_Get_Line(int32_t n);

}  // namespace kelm
