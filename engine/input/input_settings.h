// The index settings that document input reads: the word classes, the
// switches and the enabled formats of the open index's configuration. The
// configuration module fills these when a configuration is read or a
// database opens; until then a fresh instance has the defaults below.
#pragma once

#include <cstdint>

#include "engine/core/short_string.h"
#include "engine/input/reader_state.h"

namespace kelm {

constexpr int16_t kDefaultWideMeans = 162;

struct InputSettings {
  uint8_t word_class[256];       // 0 none, 1 joining, 2 letter or digit
  bool dot_handling = false;
  bool paragraphs_from_2 = false;
  bool document_properties = false;
  bool meta_titles = false;
  bool annotation_indexing = false;
  bool foreign_file_system = false;
  int16_t wide_means = kDefaultWideMeans;  // "WIDEMEANS"
  bool format_set[128];          // "FORMATS": codes 0..127
  ShortString index_folder;      // with its trailing backslash; empty when none
  InputSettings();
};

// The current instance's settings (writable: the configuration fills them).
InputSettings& Input_Settings();

// The word class of a character under the open index's table.
inline uint8_t Line_Word_Class(uint8_t c) { return Input_Settings().word_class[c]; }

// Called instead of error 326 while an update run asked for corrupt documents
// to be reported to it (set by the update run; null otherwise).
using CorruptReportHook = void (*)();
void Input_Set_Corrupt_Report_Hook(CorruptReportHook hook);
CorruptReportHook Input_Corrupt_Report_Hook();

}  // namespace kelm
