/*
 * Connects the reader to the document-management module, so that an item path can be opened as an
 * ordinary local file. Dms_Pre_Open_Step drives it: it loads the module for the current index
 * folder, fetches a local file for the reference and puts that file's path in the reader state.
 * Module, bound functions and last folder are kept per instance.
 */
#include "engine/input/bridges/dms_bridge.h"

#include <cstring>
#include <string>

#include "engine/core/files/path_forms.h"
#include "engine/input/input_settings.h"
#include "engine/input/bridges/module_binding.h"
#include "engine/input/bridges/module_bridges.h"
#include "engine/input/reader_state.h"
#include "platform/win/module_loader.h"

namespace kelm {

namespace {

constexpr size_t kDmsBuffer = 256;

// The owner keeps a state copied into a new instance from freeing the
// module of the instance it was copied from.
struct DmsBridgeState {
  const StateSet* owner = nullptr;
  plat::HMODULE library = nullptr;
  DmsFunctions fn;
  bool initialised = false;
  ShortString folder;  // the folder of the last DMSInitialize
};

DmsBridgeState& Bridge() { return Module_Instance_State<DmsBridgeState>(); }

bool Bind_All(plat::HMODULE m, DmsFunctions& f) {
  // The chain stops at the first missing name, leaving f partly filled; the caller therefore binds
  // into a local copy and takes it over only when all six are found.
  return Module_Bind(m, "DMSInitialize", f.DMSInitialize) && Module_Bind(m, "DMSUninitialize", f.DMSUninitialize) &&
         Module_Bind(m, "DMSFindFirst", f.DMSFindFirst) && Module_Bind(m, "DMSFindNext", f.DMSFindNext) &&
         Module_Bind(m, "DMSFindClose", f.DMSFindClose) && Module_Bind(m, "DMSGetFile", f.DMSGetFile);
}

}  // namespace

bool Dms_Bridge_Load(const ShortString& index_folder) {
  DmsBridgeState& b = Bridge();
  if (b.library && b.initialised && b.folder.view() == index_folder.view()) return true;
  if (!b.library) {
    plat::HMODULE m = plat::LoadLibraryFromModuleFolder(kDmsModuleName);
    if (!m) m = plat::LoadLibraryFromModuleFolder(kDmsModuleName, kDmsModuleFolder);
    if (!m) return false;
    DmsFunctions f;
    if (!Bind_All(m, f)) {
      plat::FreeLibrary(m);
      return false;
    }
    b.library = m;
    b.fn = f;
    b.initialised = false;
  }
  // Reached with a module already set up only when the folder differs, so the old set-up is ended
  // before the next one starts.
  if (b.initialised) b.fn.DMSUninitialize();
  b.folder = index_folder;
  const std::string settings = index_folder.str() + kDmsSettingsFile;
  b.fn.DMSInitialize(settings.c_str());
  b.initialised = true;
  return true;
}

void Dms_Bridge_Unload() {
  DmsBridgeState& b = Bridge();
  if (!b.library) return;
  if (b.initialised) b.fn.DMSUninitialize();
  plat::FreeLibrary(b.library);
  b = DmsBridgeState();
  // The fresh state has no owner, so the current instance is entered again.
  b.owner = &CurrentStateSet();
}

const DmsFunctions& Dms_Functions() { return Bridge().fn; }

bool Dms_Get_File(std::string_view reference, ShortString& local, int32_t& flags, uint32_t& stamp) {
  const DmsBridgeState& b = Bridge();
  if (!b.library) return false;
  const std::string ref(reference);
  char path[kDmsBuffer] = {};
  flags = 0;
  stamp = 0;
  // The module answers 0 for success.
  if (b.fn.DMSGetFile(ref.c_str(), path, &flags, &stamp) != 0) return false;
  // Ends the path even if the module filled the whole buffer.
  path[kDmsBuffer - 1] = 0;
  local = ShortString(std::string_view(path, strnlen(path, kDmsBuffer - 1)));
  return !local.empty();
}

bool Dms_Pre_Open_Step(ShortString& path) {
  // Other paths pass through untouched and count as success.
  if (!Path_Is_Dms_Item(path.view())) return true;
  if (!Dms_Bridge_Load(Input_Index_Folder())) return false;
  ShortString local;
  int32_t flags = 0;
  uint32_t stamp = 0;
  // Only the part after the prefix goes to the module: "DMS: doc-1" asks for "doc-1".
  if (!Dms_Get_File(path.view().substr(kDmsPrefixLength), local, flags, stamp)) return false;
  ReaderState& r = Rdr();
  if (flags & KELM_DMS_TEMPORARY_COPY) r.delete_at_close = local;
  r.DocumentTimeStamp = static_cast<int32_t>(stamp);
  r.part_time_stamp = true;
  r.DocumentPath = local;
  path = local;
  return true;
}

}  // namespace kelm
