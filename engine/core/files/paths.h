// Paths and file names of the engine: the engine's folders, the parts of a
// path, finding files along a search path, and short and long names.
//
// Paths are Windows-form short strings (at most 255 characters; longer
// results are cut); platform/fs alone translates them. None of these
// routines reports an engine error: failure shows in the result.
#pragma once

#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

// Per-instance folders and settings the path routines use.
struct PathState {
  ShortString index_folder;      // of the open database, ending in "\"; empty when none
  ShortString swap_folder;       // option SWAP, ending in "\"; empty when not set
  ShortString annotation_drive;  // AnnotationDrive of the index configuration
};

ShortString Path_Index_Folder();
void Path_Set_Index_Folder(std::string_view folder);  // a "\" is added when missing
ShortString Path_Swap_Folder();
void Path_Set_Swap_Folder(std::string_view folder);   // a "\" is added when missing
ShortString Path_Annotation_Drive();
void Path_Set_Annotation_Drive(std::string_view drive);

// The text after the last "\"; the whole path when there is none.
ShortString Path_File_Name(std::string_view path);
// Up to three characters after the last "." of the file name; empty without one.
ShortString Path_Extension(std::string_view path);
// The text before the last "\", with a "\" added when that text is not empty
// and does not end with one; empty when the path has no "\".
ShortString Path_Directory(std::string_view path);
// Sort key by extension and name: up to three characters after the last "."
// of the whole path, padded with blanks to four, then the file name.
ShortString Path_Ext_Name_Key(std::string_view path);

// The current folder with a trailing "\", upper-cased; empty when it lies
// outside every mapped drive.
ShortString Path_Current_Dir();
// The engine folder: the home folder given to Init_Instance, ending in "\".
ShortString Path_Engine_Folder();
// The user's application-data folder + "\KELM Text Retrieval\" (on Linux the
// XDG data folder, $XDG_DATA_HOME or ~/.local/share); empty when there is none
// in Windows form.
ShortString Path_App_Data_Folder();
constexpr char kAppDataSubFolder[] = "KELM Text Retrieval\\";

// Whether a search for the name with attribute mask 0 finds an entry:
// folders, hidden and system files count as absent.
bool Path_File_Exists(std::string_view name);

// The value of an environment variable, cut to its first 255 characters; the
// name may end in "=" ("PATH="), which is dropped.
ShortString Sys_Get_Env(std::string_view name);

// Finds a file: the name as given, then in the engine folder, then in the
// current folder and along PATH. True and the full name when found, else
// false and the name unchanged.
bool Path_Search(std::string_view name, ShortString* found);
// The name Path_Search found, or empty. Sets the open mode of plain file
// reads to read-only.
ShortString Path_Locate_File(std::string_view name);

// The long form of a path written with short names: every component as the
// file system spells it; a trailing "\", an archive member " (member)" and a
// wildcard tail ("\*.*", "\*\*.*", "\**\*.*") are kept. The input when a
// component is not found; a bare drive unchanged; a UNC server and share as
// written.
ShortString Path_Short_To_Long(std::string_view path);
// Paths are not shortened: the path unchanged.
ShortString Path_Long_To_Short(std::string_view path);

}  // namespace kelm
