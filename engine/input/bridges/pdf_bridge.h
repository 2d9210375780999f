// The bridge to the PDF filter module KELMPDF3: loaded from the engine's
// folder at the first PDF document (format 51), bound by name, kept for the
// instance and freed at Close_Instance or before an index is created. The
// module gives each document's text character by character and its title.
//
// A required entry point the module lacks is bound to a stub that raises
// error 2000; a missing Ext_Get_Document_Meta only leaves titles empty; a file
// that exports none of the entry points counts as absent.
#pragma once

#include <cstdint>

#include "engine/core/config/format_registry.h"
#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr char kPdfModuleName[] = "KELMPDF3";
constexpr char kPdfModuleMissing[] = "KELMPDF3.DLL could not be located";
constexpr TDocumentFormat kFmtPdf = 51;
constexpr int32_t kPdfInterfaceVersion = 14;

// Loads and binds the module once; true when it is loaded.
bool Pdf_Bridge_Load();
void Pdf_Bridge_Unload();
bool Pdf_Bridge_Loaded();

// Whether the module opens the path itself (multiplex code 30 answered 1).
bool Pdf_Takes_Path(const ShortString& path);
// The open document's "TITLE" item; empty when the module has no meta entry.
ShortString Pdf_Document_Title();

// The open of a format-51 document (after the reader is bound): the module
// loaded, the file opened first unless the module takes the path, the
// language and properties switch passed, the module's open, title and size.
// Returns an open result; a failed open closes what it opened.
int16_t Pdf_Bridge_Open(const ShortString& path);
// The reader of format 51, its seek, close and time stamp.
void Pdf_Next_Char();
bool Pdf_Seek();
void Pdf_Close();
int32_t Pdf_Time_Stamp();

}  // namespace kelm
