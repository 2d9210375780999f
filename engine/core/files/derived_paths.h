// Paths derived from a document path: its annotation file, and the file-system
// form of an SQL record path. Names that come from documents (archive members,
// SQL record names) never leave the folder they are put in.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr int16_t kFormatSqlSource = 45;
constexpr char kSqlProfileName[] = "KELM.SQL";

// Seams the document-input side fills: how a stored path becomes a full
// document path (Doc_Qualify_Path), and the current document's format code.
// Until then a path is taken as absolute when its second character is ":" or
// it begins with "\\", else it lies under the index folder; the format is 0.
using QualifyPathFn = ShortString (*)(std::string_view path);
using CurrentFormatFn = int16_t (*)();
void Path_Set_Document_Hooks(QualifyPathFn qualify, CurrentFormatFn current_format);
ShortString Path_Qualify_Document(std::string_view path);

// The annotation file of a document: the full path with everything from the
// last "." of the file name on replaced by ".ANN" (C:\DOCS\REPORT.DOC gives
// C:\DOCS\REPORT.ANN; C:\V1.0\README gives C:\V1.0\README.ANN). The
// AnnotationDrive setting replaces the drive. An archive member's annotation
// file lies beside the archive, named after the member. Under the SQL format
// the record's file-system form is used.
ShortString Path_Annotation_File(std::string_view path);

// "SECTION:RECORD" -> folder + record + ".": the folder of the file named by
// the value DB of that section in the index folder's KELM.SQL, else the index
// folder. A path without ":" is returned unchanged. Separators in the record
// name become "_", so it stays a name inside the folder.
ShortString Path_Sql_Document_Name(std::string_view path);

}  // namespace kelm
