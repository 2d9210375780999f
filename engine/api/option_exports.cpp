// Option exports: the options a host enforces, and single option strings.
#include "engine/api/api_frame.h"
#include "engine/core/config/option_keywords.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

KELM_API void Def_Settings(TDefSettingsRecord* Record, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Def_Settings_Record(Record ? Record->bytes : nullptr); });
}

KELM_API void Set_DLL_Option(const char* Option, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Def_Process_Option(kelm::Api_PChar_To_Str(Option).view()); });
}

}  // extern "C"
