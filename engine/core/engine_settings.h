// Engine settings that hosts set through KELM_Multiplex and that the modules
// using them read here. Every new instance starts with these values.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"

namespace kelm {

// (kind, format code, length-prefixed name) -> 0 skips the document.
using ScanFormatHook = int16_t (*)(int32_t kind, int32_t format, const unsigned char* name);

// The display line width of a new instance (KELM_Multiplex code 3); each
// document open sets it again.
constexpr int16_t kDefaultDisplayLineWidth = 144;
constexpr size_t kAuditUidMax = 80;

struct EngineSettings {
  int32_t common_word_threshold = 0;       // code 1: 0 = none
  bool accept_other_index_version = false;  // code 2
  ShortString audit_uid{"{UID}"};          // code 8 (also option AUDITUID)
  bool sql_bridge_at_open = false;         // code 11
  int16_t conflation_mode = 0;             // code 12: 0 full, 1 light, 2 plural S only
  bool keep_tabs = false;                  // code 14
  char synonym_request_char = '+';         // code 21
  int32_t scan_date_limit = 0;             // code 25: DOS date-time, 0 = none
  bool result_template_once = false;       // code 26 (one-shot)
  bool link_growth_correction = false;     // code 27
  ScanFormatHook scan_format_hook = nullptr;  // code 29
  int16_t next_unfound_format = 0;         // code 31 (one-shot)
  bool alternative_snippets = false;       // code 35
  bool next_rich_conversion_marked = false;  // code 102 (one-shot)
  int16_t next_unfound_open_options = 0;   // code 107 (one-shot)
  ShortString agent_folder;                // code 109
  int32_t close_index_every_default = 0;   // code 110
  int32_t caller_value = 0;                // codes 112, 113
  bool strict_deindexing = false;          // code 114
  bool whole_list_subfind_sizing = false;  // code 121
};

EngineSettings& Engine_Settings();

}  // namespace kelm
