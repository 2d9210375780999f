/*
 * Keeps the input settings and the corrupt-report hook in the current state set, next to the
 * reader state, so switching the set switches them together.
 */
#include "engine/input/reader_state.h"

#include "engine/core/char_tables.h"
#include "engine/core/instance_state.h"
#include "engine/input/input_settings.h"

namespace kelm {

ReaderState& Rdr() { return State<ReaderState>(); }

InputSettings::InputSettings() {
  Chr_Default_Classes(word_class);
  // Every format starts enabled.
  for (bool& b : format_set) b = true;
}

namespace {
struct InputHooks {
  CorruptReportHook corrupt_report = nullptr;
};
}  // namespace

InputSettings& Input_Settings() { return State<InputSettings>(); }

void Input_Set_Corrupt_Report_Hook(CorruptReportHook hook) { State<InputHooks>().corrupt_report = hook; }
CorruptReportHook Input_Corrupt_Report_Hook() { return State<InputHooks>().corrupt_report; }

}  // namespace kelm
