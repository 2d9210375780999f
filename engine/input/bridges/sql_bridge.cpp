/*
 * Lists and reads database records as documents by calling an outside SQL module through bound
 * function pointers. Sql_Bridge_Ensure has to succeed first: it loads and binds the module and
 * keeps the handle that later calls pass back. Opening a record does this by itself, while the
 * listing, reading and closing calls only test the open flag and without it give an empty or end
 * result or do nothing. Shutting down clears the per-instance record, after which the module can
 * be loaded afresh.
 */
#include "engine/input/bridges/sql_bridge.h"

#include <algorithm>
#include <cstring>

#include "engine/core/instance_state.h"
#include "engine/core/files/paths.h"
#include "engine/input/input_settings.h"
#include "engine/input/reader_state.h"
#include "kelmsql.h"
#include "platform/win/module_loader.h"

namespace kelm {

namespace {

struct SqlFunctions {
  TSqlEnsureSQLBridgeAvailable ensure = nullptr;
  TSqlOpenSQLRecord open = nullptr;
  TSqlGetCharSQL get_char = nullptr;
  TSqlCloseRecord close = nullptr;
  TSqlGetFirstDataSource first_source = nullptr;
  TSqlScanFirstNext scan_next = nullptr;
  TSqlDoneOneDoNext done_next = nullptr;
  TSqlGetLastError last_error = nullptr;
  TSqlShutDown shut_down = nullptr;
  TSqlWizard wizard = nullptr;
  TSqlReadSourceTypes read_source_types = nullptr;
};

// Per instance: the module, its entry points and the module's own handle.
struct SqlBridgeState {
  plat::HMODULE module = nullptr;
  SqlFunctions fn;
  bool open = false;
  int32_t handle = 1;
};
SqlBridgeState& Bridge() { return State<SqlBridgeState>(); }

// Writes null into the slot when the export is missing, so the result tells whether the entry can
// be called.
template <class F>
bool Bind(plat::HMODULE m, const char* name, F& slot) {
  slot = reinterpret_cast<F>(plat::GetProcAddress(m, name));
  return slot != nullptr;
}

// The two the engine never calls may be missing; any other and the module is
// of no use (its entry would be called through nothing).
bool Bind_All(plat::HMODULE m, SqlFunctions& f) {
  Bind(m, "SQL_Wizard", f.wizard);
  Bind(m, "SQL_ReadSourceTypes", f.read_source_types);
  // The single & tries each entry even after one has failed.
  return Bind(m, "SQL_EnsureSQLBridgeAvailable", f.ensure) & Bind(m, "SQL_OpenSQLRecord", f.open) &
         Bind(m, "SQL_GetCharSQL", f.get_char) & Bind(m, "SQL_CloseRecord", f.close) &
         Bind(m, "SQL_GetFirstDataSource", f.first_source) & Bind(m, "SQL_ScanFirstNext", f.scan_next) &
         Bind(m, "SQL_DoneOneDoNext", f.done_next) & Bind(m, "SQL_GetLastError", f.last_error) &
         Bind(m, "SQL_ShutDown", f.shut_down);
}

// The subfolder's module when there is one, else the engine folder's.
plat::HMODULE Load_Module() {
  if (plat::HMODULE m = plat::LoadLibraryFromSubfolder(KELMSQL_SUBFOLDER, KELMSQL_MODULE_NAME)) return m;
  return plat::LoadLibrary(KELMSQL_MODULE_NAME);
}

// Adds the closing backslash when it is lacking: C:\KELM is passed on as C:\KELM\.
ShortString Engine_Folder() {
  ShortString f = Path_Engine_Folder();
  if (f.empty() || f.view().back() != '\\') f += "\\";
  return f;
}

// A module's text in a buffer of `size` bytes: up to its NUL, never past the
// buffer, cut to max_length.
ShortString Buffer_Text(char* buf, size_t size, size_t max_length) {
  // The last byte is overwritten first, so strlen stops inside the buffer even when the module
  // filled it without a NUL.
  buf[size - 1] = '\0';
  const size_t n = std::min({std::strlen(buf), max_length, size_t{255}});
  return ShortString(std::string_view(buf, n));
}

}  // namespace

bool Sql_Bridge_Is_Open() { return Bridge().open; }

// The folder argument counts only for the call that opens the bridge; once it is open, a different
// folder is not passed on. Entries are bound into a local table, so a failed load leaves the
// record as it was and the next call tries again.
bool Sql_Bridge_Ensure(std::string_view index_folder) {
  SqlBridgeState& b = Bridge();
  if (b.open) return true;
  plat::HMODULE m = Load_Module();
  if (!m) return false;
  SqlFunctions f;
  if (!Bind_All(m, f)) {
    plat::FreeLibrary(m);
    return false;
  }
  const ShortString index = index_folder.empty() ? Input_Index_Folder() : ShortString(index_folder);
  b.module = m;
  b.fn = f;
  // The temporary strings last only until this call returns.
  b.handle = f.ensure(Engine_Folder().str().c_str(), index.str().c_str());
  b.open = true;
  return true;
}

bool Sql_Open_Record(const ShortString& reference) {
  if (!Sql_Bridge_Ensure()) return false;
  SqlBridgeState& b = Bridge();
  ReaderState& r = Rdr();
  // Taken into locals, so a record the module refuses leaves the reader state unchanged.
  int32_t size = 0, position = 0, stamp = 0;
  if (!b.fn.open(b.handle, reference.str().c_str(), Engine_Folder().str().c_str(), Input_Index_Folder().str().c_str(), &size,
                 &position, &stamp))
    return false;
  // A negative size from the module counts as 0.
  r.DocumentSize = std::max(size, 0);
  r.AbsolutePosition = position;
  r.ExtraPosition = stamp;
  r.DocumentTimeStamp = stamp;
  return true;
}

void Sql_Next_Char() {
  SqlBridgeState& b = Bridge();
  ReaderState& r = Rdr();
  if (!b.open) {
    r.CurrentChar = KELMSQL_CODE_END;
    return;
  }
  // Set to the end code beforehand, so a call that writes nothing ends the text.
  uint8_t c = KELMSQL_CODE_END;
  b.fn.get_char(b.handle, &r.AbsolutePosition, &c);
  // 0 asks for another call: a module that kept giving it would never end.
  r.CurrentChar = c == 0 ? 1 : c;
}

void Sql_Close_Record() {
  SqlBridgeState& b = Bridge();
  if (b.open) b.fn.close(b.handle);
}

bool Sql_Bridge_First_Source(std::string_view index_folder) {
  SqlBridgeState& b = Bridge();
  if (!b.open) return false;
  const ShortString index(index_folder);
  return b.fn.first_source(b.handle, index.str().c_str()) != 0;
}

// The result and the reference are separate answers, and a caller walking a source checks both:
// the text is copied out even when the module answers 0.
bool Sql_Bridge_Scan_Next(bool first, ShortString& reference, int32_t& stamp, size_t max_length) {
  SqlBridgeState& b = Bridge();
  reference.clear();
  stamp = 0;
  if (!b.open) return false;
  char buf[KELMSQL_REFERENCE_SIZE] = {};
  const bool more = b.fn.scan_next(b.handle, first ? 1 : 0, buf, KELMSQL_REFERENCE_SIZE, &stamp) != 0;
  reference = Buffer_Text(buf, sizeof buf, max_length);
  return more;
}

bool Sql_Bridge_Done_Next(ShortString& name, size_t max_length) {
  SqlBridgeState& b = Bridge();
  name.clear();
  if (!b.open) return false;
  char buf[KELMSQL_REFERENCE_SIZE] = {};
  const bool more = b.fn.done_next(b.handle, buf, KELMSQL_REFERENCE_SIZE) != 0;
  name = Buffer_Text(buf, sizeof buf, max_length);
  return more;
}

ShortString Sql_Bridge_Last_Error() {
  SqlBridgeState& b = Bridge();
  if (!b.open) return ShortString("SQL Driver not loaded");
  char buf[KELMSQL_ERROR_SIZE] = {};
  if (b.fn.last_error(b.handle, buf, KELMSQL_ERROR_SIZE) == 0) return {};
  return Buffer_Text(buf, sizeof buf, 255);
}

void Sql_Bridge_Shut_Down() {
  SqlBridgeState& b = Bridge();
  if (!b.open) return;
  // The module ends its own work before its code is unloaded. The reset then nulls the pointers
  // and clears the open flag, so a second call does nothing.
  b.fn.shut_down(b.handle);
  plat::FreeLibrary(b.module);
  b = SqlBridgeState{};
}

}  // namespace kelm
