// The time stamp of the open document: what indexing stores in the document
// record and what browsing compares with it to tell a changed document.
#pragma once

#include <cstdint>

namespace kelm {

// A non-zero stamp preset for the open document (rendered pages, mail and
// outside-module readers) wins; the browse open sets it, the close clears it.
// It belongs to the document's slot.
void Browse_Set_Preset_Time_Stamp(int32_t stamp);
int32_t Browse_Preset_Time_Stamp();

// DOS date-time of the open document: the preset stamp; the reader's date
// for WYSIWYG (41), SQL (45), E-Mail (53) and dBASE (23) documents; else the
// file's last-write stamp (0 when it cannot be had).
int32_t Browse_Document_Time_Stamp();

}  // namespace kelm
