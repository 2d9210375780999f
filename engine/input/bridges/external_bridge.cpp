/*
 * Lets an external module supply documents, either character by character through a handle or as
 * local copies that the engine's own readers take over. Ext_Bridge_Load fills a table of function
 * pointers per instance, and the other functions call through that table. Open keeps the module's
 * handle in the reader state, where reading, seeking, time stamp and close find it; -1 means that
 * none is open. A requested copy is remembered there too, until Ext_Bridge_Release_Copy hands it
 * back.
 */
#include "engine/input/bridges/external_bridge.h"

#include <algorithm>
#include <cstring>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/error.h"
#include "engine/core/error_codes.h"
#include "engine/core/config/format_registry.h"
#include "engine/core/config/index_config.h"
#include "engine/core/instance_values.h"
#include "engine/core/files/paths.h"
#include "engine/core/strings/string_utils.h"
#include "engine/input/format_detect.h"
#include "engine/input/line_layer.h"
#include "engine/input/bridges/module_binding.h"
#include "engine/input/bridges/module_bridges.h"
#include "engine/input/reader_state.h"
#include "platform/win/module_loader.h"

namespace kelm {

namespace {

// Stubs of the required entry points: what a module without them gives.
void Missing() { Err_Report(kErrFailure, kExtModuleMissing); }
// The comma operator raises the error first and then yields a neutral value, here 0.
int16_t Stub_Scan(unsigned char*, uint32_t*, int32_t*) { return Missing(), 0; }
// A negative handle makes Ext_Bridge_Open answer that the document cannot be opened.
int16_t Stub_Open(const unsigned char*) { return Missing(), -1; }
uint32_t Stub_Stamp(int16_t) { return Missing(), 0; }
int32_t Stub_Size(int16_t) { return Missing(), 0; }
// Returning the end code lets a reading loop finish instead of running on.
uint8_t Stub_Read(int16_t, KelmPosTriple*) { return Missing(), kRcEnd; }
void Stub_Seek(int16_t, const KelmPosTriple*) { Missing(); }
void Stub_Close(int16_t) { Missing(); }
// Before any load the copy requests fail the same way.
void Stub_Request(const unsigned char*, unsigned char* copy) {
  // An empty short string tells Ext_Bridge_Request_Copy that there is no copy.
  copy[0] = 0;
  Missing();
}
void Stub_Release(const unsigned char*) { Missing(); }

ExtModuleFunctions Stubs() {
  // The pointers not set here stay null, and callers test those before calling.
  ExtModuleFunctions f;
  f.Ext_Scan_First_Directory = f.Ext_Scan_Next_Directory = Stub_Scan;
  f.Ext_Open_Document = Stub_Open;
  f.Ext_Get_Time_Stamp = Stub_Stamp;
  f.Ext_Get_File_Size = Stub_Size;
  f.Ext_Read_Character = Stub_Read;
  f.Ext_Seek = Stub_Seek;
  f.Ext_Close_Document = Stub_Close;
  f.Ext_Request_Document = Stub_Request;
  f.Ext_Release_Document = Stub_Release;
  return f;
}

// Instance state. The owner tells a binding of this instance from one copied
// into a new instance's state, which must not free the other's module.
struct ExtBridgeState {
  const StateSet* owner = nullptr;
  bool loaded = false;
  plat::HMODULE library = nullptr;
  ShortString loaded_name;
  ExtModuleFunctions fn = Stubs();
  ShortString display_name;  // at most 30
};

ExtBridgeState& Bridge() { return Module_Instance_State<ExtBridgeState>(); }

// A bare file name: the module comes from the engine's folder, whatever LOAD says.
bool Is_Bare_Name(std::string_view name) {
  // Separators and the drive colon are refused, as are "." and "..", so the name cannot lead out
  // of the module folder.
  return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos && name != "." && name != "..";
}

// The format names from format 38 on, for the module to rename.
constexpr int kExtNameFirstFormat = kFmtExternal;
constexpr int kNameCells = KELM_EXT_NAME_CELLS;
static_assert(kExtNameFirstFormat + kNameCells - 1 <= kFmtLastCode + 1);

// Offers the module the current names in length-prefixed buffers which it may overwrite, then
// registers what comes back. Only the first cell is read again, as the short name of the external
// format.
void Take_Names(const KelmExtGetNames get_names) {
  unsigned char display[256] = {};
  const ShortString current = Fmt_Display_Name_Of(Fmt_Position_Of_Code(kFmtExternal));
  display[0] = static_cast<unsigned char>(std::min<size_t>(current.size(), 30));
  std::memcpy(display + 1, current.data(), display[0]);
  // Each cell is a length byte and up to 11 characters.
  unsigned char names[kNameCells][12] = {};
  for (int i = 0; i < kNameCells; ++i) {
    const ShortString s = Fmt_Short_Name(kExtNameFirstFormat + i);
    const size_t n = std::min<size_t>(s.size(), 11);
    names[i][0] = static_cast<unsigned char>(n);
    std::memcpy(names[i] + 1, s.data(), n);
  }
  get_names(display, names);
  ExtBridgeState& b = Bridge();
  b.display_name = Ext_From_Short(display, 30);
  const ShortString short_name = Ext_From_Short(names[0], 11);
  // If the module clears the display name, the earlier one stays in use.
  const ShortString shown = b.display_name.empty() ? current : b.display_name;
  Fmt_Set_External_Names(shown.view(), short_name.view());
}

}  // namespace

void Ext_To_Short(std::string_view text, unsigned char (&out)[256]) {
  // The length has to fit one byte, so a text of 300 characters is cut to its first 255.
  const size_t n = std::min<size_t>(text.size(), 255);
  out[0] = static_cast<unsigned char>(n);
  if (n) std::memcpy(out + 1, text.data(), n);
}

ShortString Ext_From_Short(const unsigned char* buf, size_t max_length) {
  // The length byte comes from the module, so it is capped: with a limit of 30, a stored length of
  // 200 yields 30 characters.
  const size_t n = std::min<size_t>(buf[0], max_length);
  return ShortString(std::string_view(reinterpret_cast<const char*>(buf + 1), n));
}

void Ext_Bridge_Load() {
  ExtBridgeState& b = Bridge();
  if (b.loaded) return;
  const ShortString name = Cfg().external_module;
  // Recorded before the load is tried, so Ext_Bridge_Follow_Config does not try a failed name
  // again until the configuration names another.
  b.loaded_name = name;
  b.fn = Stubs();
  // Once a module is bound, null means that it lacks these two entry points. The stubs would raise
  // an error instead, so they are put back only when loading fails.
  b.fn.Ext_Request_Document = nullptr;
  b.fn.Ext_Release_Document = nullptr;
  plat::HMODULE m = Is_Bare_Name(name.view()) ? plat::LoadLibraryFromModuleFolder(name.str().c_str()) : nullptr;
  if (!m) {
    b.fn = Stubs();
    return;
  }
  ExtModuleFunctions& f = b.fn;
  // The single | evaluates every operand, so all eight names are tried; with || binding would stop
  // at the first one found.
  const bool any = (Module_Bind(m, "Ext_Scan_First_Directory", f.Ext_Scan_First_Directory) |
                    Module_Bind(m, "Ext_Scan_Next_Directory", f.Ext_Scan_Next_Directory) |
                    Module_Bind(m, "Ext_Open_Document", f.Ext_Open_Document) |
                    Module_Bind(m, "Ext_Get_Time_Stamp", f.Ext_Get_Time_Stamp) |
                    Module_Bind(m, "Ext_Get_File_Size", f.Ext_Get_File_Size) |
                    Module_Bind(m, "Ext_Read_Character", f.Ext_Read_Character) | Module_Bind(m, "Ext_Seek", f.Ext_Seek) |
                    Module_Bind(m, "Ext_Close_Document", f.Ext_Close_Document));
  if (!any) {
    // Exports none of the family's entry points: not such a module.
    plat::FreeLibrary(m);
    b.fn = Stubs();
    return;
  }
  Module_Bind(m, "Ext_Prepare_For_WEP", f.Ext_Prepare_For_WEP);
  Module_Bind(m, "Ext_Get_Names", f.Ext_Get_Names);
  Module_Bind(m, "Ext_Request_Document", f.Ext_Request_Document);
  Module_Bind(m, "Ext_Release_Document", f.Ext_Release_Document);
  Module_Bind(m, "Ext_Initialize", f.Ext_Initialize);
  Module_Bind(m, "Ext_Finalize", f.Ext_Finalize);
  b.library = m;
  b.loaded = true;
  Fmt_Set_External_Loaded(true);
  const int16_t instance = static_cast<int16_t>(Inst_Values().bridge_handle);
  // The engine's "module handle" on Linux: an address inside the engine,
  // whose file dladdr names.
  if (f.Ext_Initialize) f.Ext_Initialize(reinterpret_cast<void*>(&Ext_Bridge_Load), instance);
  if (f.Ext_Get_Names) Take_Names(f.Ext_Get_Names);
}

void Ext_Bridge_Unload() {
  ExtBridgeState& b = Bridge();
  if (!b.loaded) return;
  // A copy of the table, since the state is reset below while the names question still depends on
  // it.
  const ExtModuleFunctions f = b.fn;
  // Both calls run module code and must come before the library is freed.
  if (f.Ext_Finalize) f.Ext_Finalize(static_cast<int16_t>(Inst_Values().bridge_handle));
  if (f.Ext_Prepare_For_WEP) f.Ext_Prepare_For_WEP();
  plat::FreeLibrary(b.library);
  const bool renamed = f.Ext_Get_Names != nullptr;
  const ShortString name = b.loaded_name;
  b = ExtBridgeState();
  b.owner = &CurrentStateSet();
  // The name outlives the reset so that Ext_Bridge_Follow_Config can still compare against it.
  b.loaded_name = name;
  Fmt_Set_External_Loaded(false);
  // The names were the module's.
  if (renamed) Fmt_Set_External_Names(FormatRegistryState().external_display_name.view(),
                                      FormatRegistryState().external_short_name.view());
}

void Ext_Bridge_Follow_Config() {
  // Compared without regard to case, so a change of case alone does not reload the module.
  if (Str_Upper(Bridge().loaded_name.view()).view() == Str_Upper(Cfg().external_module.view()).view()) return;
  Ext_Bridge_Unload();
  Ext_Bridge_Load();
}

bool Ext_Bridge_Loaded() { return Bridge().loaded; }
ShortString Ext_Bridge_Loaded_Name() { return Bridge().loaded_name; }
const ExtModuleFunctions& Ext_Functions() { return Bridge().fn; }

int16_t Ext_Bridge_Request_Copy(ShortString& path) {
  ReaderState& r = Rdr();
  const ExtModuleFunctions f = Ext_Functions();
  unsigned char in[256], copy[256] = {};
  Ext_To_Short(path.view(), in);
  // A loaded module without the entry point gives no copy; before a load the
  // stub raises the module error.
  if (f.Ext_Request_Document) f.Ext_Request_Document(in, copy);
  const ShortString local = Ext_From_Short(copy);
  if (Err_Flag() || local.empty()) return kOpenWrongFormat;  // an error inside counts as no answer
  TDocumentFormat format = kFmtText;
  // A copy with the extension TXT is taken as text without looking at its content; others go
  // through format detection.
  if (Str_Upper(Path_Extension(local.view()).view()).view() != "TXT") {
    r.Format = 0;
    format = Fmt_Detect(local);
  }
  // The external format is refused here too, as the copy is meant for one of the engine's own
  // readers. The rejected copy is released at once and the format set back to external.
  if (format < 2 || format == kFmtCannotOpen || format == kFmtExternal) {
    unsigned char rel[256];
    Ext_To_Short(local.view(), rel);
    if (f.Ext_Release_Document) f.Ext_Release_Document(rel);
    r.Format = kFmtExternal;
    return kOpenWrongFormat;
  }
  r.Format = format;
  r.external_converted = local;
  r.DocumentPath = local;
  path = local;
  return kOpenOk;
}

void Ext_Bridge_Release_Copy() {
  ReaderState& r = Rdr();
  if (r.external_converted.empty()) return;
  unsigned char rel[256];
  Ext_To_Short(r.external_converted.view(), rel);
  // The path is already in the local buffer, so the state can be cleared first; a second call then
  // returns early and the copy is released once.
  r.external_converted.clear();
  const ExtModuleFunctions& f = Ext_Functions();
  if (Ext_Bridge_Loaded() && f.Ext_Release_Document) f.Ext_Release_Document(rel);
}

int16_t Ext_Bridge_Open(const ShortString& path) {
  ReaderState& r = Rdr();
  // Cleared first, so after a failed open the read, seek and close functions find no handle.
  r.module_handle = -1;
  if (!Ext_Bridge_Loaded()) return kOpenCannot;
  const ExtModuleFunctions& f = Ext_Functions();
  unsigned char in[256];
  Ext_To_Short(path.view(), in);
  const int16_t h = f.Ext_Open_Document(in);
  if (h < 0) return kOpenCannot;
  r.module_handle = h;
  r.DocumentSize = f.Ext_Get_File_Size(h);
  return kOpenOk;
}

void Ext_Bridge_Next_Char() {
  ReaderState& r = Rdr();
  if (!Ext_Bridge_Loaded() || r.module_handle < 0) {
    // Without a module or handle the reader sees the end of the document, not an error.
    r.CurrentChar = kRcEnd;
    return;
  }
  Module_Read_Char(Ext_Functions().Ext_Read_Character, r.module_handle);
}

bool Ext_Bridge_Seek() {
  const ReaderState& r = Rdr();
  if (Ext_Bridge_Loaded() && r.module_handle >= 0) Module_Seek(Ext_Functions().Ext_Seek, r.module_handle);
  // Reports success even when there was nothing to seek in.
  return true;
}

void Ext_Bridge_Close() {
  ReaderState& r = Rdr();
  if (Ext_Bridge_Loaded() && r.module_handle >= 0) Ext_Functions().Ext_Close_Document(r.module_handle);
  // Resetting the handle makes a second close harmless, as the module is called only for handles
  // from 0 up.
  r.module_handle = -1;
}

int32_t Ext_Bridge_Time_Stamp() {
  const ReaderState& r = Rdr();
  if (!Ext_Bridge_Loaded() || r.module_handle < 0) return 0;
  return static_cast<int32_t>(Ext_Functions().Ext_Get_Time_Stamp(r.module_handle));
}

}  // namespace kelm
