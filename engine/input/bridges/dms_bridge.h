// The bridge to the document-management module KELMDMS: loaded from the
// engine's folder, else from its sub-folder "DMS", bound by its six names (a
// module that lacks one is absent), set up for one index folder at a time
// (DMSInitialize with the folder's KELM.DMS). Its items are the documents
// "DMS: " + reference; opening one asks the module for a local file, which
// is then read by the reader of its format. Instance state.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"
#include "kelm_modules.h"

namespace kelm {

constexpr char kDmsModuleName[] = "KELMDMS.DLL";
constexpr char kDmsModuleFolder[] = "DMS";
constexpr char kDmsSettingsFile[] = "KELM.DMS";
constexpr size_t kDmsPrefixLength = 5;  // "DMS: "

struct DmsFunctions {
  KelmDmsInitialize DMSInitialize = nullptr;
  KelmDmsUninitialize DMSUninitialize = nullptr;
  KelmDmsFind DMSFindFirst = nullptr;
  KelmDmsFind DMSFindNext = nullptr;
  KelmDmsFindClose DMSFindClose = nullptr;
  KelmDmsGetFile DMSGetFile = nullptr;
};

// True when the module is loaded and set up for the index folder (ending in
// "\"); sets it up again only when the folder differs from the last one.
bool Dms_Bridge_Load(const ShortString& index_folder);
// DMSUninitialize when set up, then the module is freed.
void Dms_Bridge_Unload();
// The bound functions; valid after a successful Dms_Bridge_Load.
const DmsFunctions& Dms_Functions();

// A local file of an item: DMSGetFile of the reference into `local`, with
// the flags and stamp. False when the module fails it.
bool Dms_Get_File(std::string_view reference, ShortString& local, int32_t& flags, uint32_t& stamp);

// The pre-open step of "DMS: " paths: the item's local file becomes the path
// and DocumentPath, its stamp the document's; a temporary copy is deleted at
// close.
bool Dms_Pre_Open_Step(ShortString& path);

}  // namespace kelm
