// The bridge to the external access module: the module named by the index
// configuration's LOAD line (default "KELMEX32.DLL"), loaded from the engine's
// folder only and bound by name, lists documents of format 38 for the update
// scan and gives their text character by character; with FOREIGNFILESYSTEM it
// hands out a local copy of each document, which the engine's own readers read.
//
// The binding is instance state: each instance loads the module itself and
// unloads it at Close_Instance. A required entry point the module lacks is
// bound to a stub that raises error 2000; a file that exports none of them is
// no such module and counts as absent.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"
#include "kelm_modules.h"

namespace kelm {

constexpr char kExtModuleMissing[] = "External access module DLL could not be located";
constexpr char kExtScanNoModule[] = "EXTERNAL specified in FORMATS, but DLL could not be loaded";

// The bound entry points (the required ones are never null once bound).
struct ExtModuleFunctions {
  KelmExtScanDirectory Ext_Scan_First_Directory = nullptr;
  KelmExtScanDirectory Ext_Scan_Next_Directory = nullptr;
  KelmExtOpenDocument Ext_Open_Document = nullptr;
  KelmExtGetTimeStamp Ext_Get_Time_Stamp = nullptr;
  KelmExtGetFileSize Ext_Get_File_Size = nullptr;
  KelmExtReadCharacter Ext_Read_Character = nullptr;
  KelmExtSeek Ext_Seek = nullptr;
  KelmExtCloseDocument Ext_Close_Document = nullptr;
  // Optional: null when the module lacks them.
  KelmExtPrepareForWep Ext_Prepare_For_WEP = nullptr;
  KelmExtGetNames Ext_Get_Names = nullptr;
  KelmExtRequestDocument Ext_Request_Document = nullptr;
  KelmExtReleaseDocument Ext_Release_Document = nullptr;
  KelmExtInitialize Ext_Initialize = nullptr;
  KelmExtFinalize Ext_Finalize = nullptr;
};

// Loads and binds the module the configuration names (Init_Instance, and the
// configuration read when the name changed). A name with a folder part is
// refused: modules come from the engine's folder only.
void Ext_Bridge_Load();
// After the configuration was read: the module is loaded again when LOAD
// names another file than the last load asked for.
void Ext_Bridge_Follow_Config();
// Ext_Finalize, Ext_Prepare_For_WEP, then the module is freed.
void Ext_Bridge_Unload();
bool Ext_Bridge_Loaded();
// The file name the last load asked for (empty before any).
ShortString Ext_Bridge_Loaded_Name();
// The current instance's entry points; before a load, stubs that raise
// error 2000.
const ExtModuleFunctions& Ext_Functions();

// Under FOREIGNFILESYSTEM: the module's local copy of a format-38 document
// becomes `path`, `DocumentPath` and the external converted file, and the
// format the copy's. Returns an open result (2: no copy, or none of a format
// the engine reads).
int16_t Ext_Bridge_Request_Copy(ShortString& path);
// The open of a format-38 document through the module: its handle is kept in
// the reader state and `DocumentSize` is the module's size. Open result.
int16_t Ext_Bridge_Open(const ShortString& path);
// The reader of format 38.
void Ext_Bridge_Next_Char();
// The format-38 seek, close and time stamp.
bool Ext_Bridge_Seek();
void Ext_Bridge_Close();
int32_t Ext_Bridge_Time_Stamp();
// Releases the foreign-file-system copy of the closing document, if any.
void Ext_Bridge_Release_Copy();

// Short strings of the module interface.
void Ext_To_Short(std::string_view text, unsigned char (&out)[256]);
ShortString Ext_From_Short(const unsigned char* buf, size_t max_length = 255);

}  // namespace kelm
