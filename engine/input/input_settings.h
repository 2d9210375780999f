// The index settings that document input reads. The word classes, the dot
// handling, the wide width, the meta-title, annotation and foreign-file-system
// switches and the format set come from the index configuration (Cfg());
// the paragraph base and the document-properties switch belong to the open
// index and the instance, and live here.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"
#include "engine/input/reader_state.h"

namespace kelm {

struct InputSettings {
  bool paragraphs_from_2 = false;    // the open index counts paragraphs from 2
  bool document_properties = false;  // the instance's document-properties switch
};

// The current instance's settings (writable: the database open fills them).
InputSettings& Input_Settings();

// From the index configuration.
const uint8_t* Input_Class_Table();  // 256 entries: 0 none, 1 joining, 2 letter or digit
bool Input_Dot_Handling();
int16_t Input_Wide_Width();          // "WIDEMEANS"
bool Input_Meta_Titles();
bool Input_Annotation_Indexing();
bool Input_Format_In_Set(int code);  // "FORMATS"
ShortString Input_Index_Folder();    // with its trailing backslash; empty when none

// The word class of a character under the open index's table.
inline uint8_t Line_Word_Class(uint8_t c) { return Input_Class_Table()[c]; }

// Called instead of error 326 while an update run asked for corrupt documents
// to be reported to it (set by the update run; null otherwise).
using CorruptReportHook = void (*)();
void Input_Set_Corrupt_Report_Hook(CorruptReportHook hook);
CorruptReportHook Input_Corrupt_Report_Hook();

}  // namespace kelm
