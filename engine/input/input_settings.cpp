/*
 * Gives document input its settings. The accessors built on Cfg() read the configuration anew at
 * each call, so a change shows at once, while InputSettings and the corrupt-report hook are kept
 * in State storage.
 */
#include "engine/input/input_settings.h"

#include "engine/core/config/index_config.h"
#include "engine/core/instance_state.h"
#include "engine/core/files/paths.h"

namespace kelm {

namespace {
struct InputHooks {
  CorruptReportHook corrupt_report = nullptr;
};
}  // namespace

InputSettings& Input_Settings() { return State<InputSettings>(); }

const uint8_t* Input_Class_Table() { return Cfg().char_class.data(); }
bool Input_Dot_Handling() { return Cfg().dot_handling; }
int16_t Input_Wide_Width() { return Cfg().wide_width; }
bool Input_Meta_Titles() { return Cfg().meta_titles; }
bool Input_Annotation_Indexing() { return Cfg().annotation_indexing; }
// The range test comes first because std::bitset::test throws for a position outside the set; -1
// gives false.
bool Input_Format_In_Set(int code) { return code >= 0 && code < kCfgFormatCodes && Cfg().formats.test(code); }
ShortString Input_Index_Folder() { return Path_Index_Folder(); }

void Input_Set_Corrupt_Report_Hook(CorruptReportHook hook) { State<InputHooks>().corrupt_report = hook; }
CorruptReportHook Input_Corrupt_Report_Hook() { return State<InputHooks>().corrupt_report; }

}  // namespace kelm
