// Private state of the update scan, shared by its source files.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/core/format_registry.h"
#include "engine/core/short_string.h"
#include "engine/index/update_scanner.h"
#include "kelm632.h"

namespace kelm {

struct ScanState {
  int32_t counters[kScanKinds + 1] = {};
  int32_t last_tick[kScanKinds + 1] = {};
  bool force_progress = false;  // the final 'B' of every kind
  bool in_progress = false;
  TDocumentFormat format = 0;  // the current rule state
  uint16_t options = 0;
  ShortString ident;
  bool zip_automatic = false;
  bool trace = false;
  bool statics_on = true;
  TIndexingFilterHook filter = nullptr;
  uint32_t drives = 0;       // bit d: drive 'A' + d is wanted by the rules
  ShortString index_prefix;  // the index folder, upper case, ending in "\"
  // Shared by copies of the state: one scan work file per running scan.
  std::shared_ptr<ScanWorkFile> work;
};

ScanState& Scan_State();

// PRESORT of KELM.$$$: key word NAME, PATH or anything else (time stamps).
void Scan_Presort(std::string_view key_word, std::string_view reverse_word);

}  // namespace kelm
