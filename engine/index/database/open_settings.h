// What every open of a database reads from its KELM.CFG.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"

namespace kelm {

// Settings read from KELM.CFG at every open (defaults restored first).
struct TDbOpenSettings {
  ShortString path_to_docs;  // PATHTODOCS, upper case, ending in "\" when set
  ShortString front_page;    // FRONTPAGE
  int16_t wide_means = 162;  // WIDEMEANS
  ShortString load_module{"KELMEX32.DLL"};  // LOAD
  bool images_with_docs = false;            // IMAGESWITHDOCS
  bool concurrent = false;                  // CONCURRENT: the index is shared
  bool fuzzy_precompensation = false;       // FUZZYPRECOMPENSATION
  bool native_long_file_names = true;       // NATIVELONGFILENAMES
  bool foreign_file_system = false;         // FOREIGNFILESYSTEM
  int32_t cfg_time = 0;  // DOS stamps of KELM.CFG and KELM.IXC at the open (0 none)
  int32_t ixc_time = 0;
};

}  // namespace kelm
