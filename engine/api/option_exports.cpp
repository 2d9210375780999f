// Option exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Def_Settings(TDefSettingsRecord*, char* ErrText) {
  kelm::Api_Not_Built("Def_Settings", ErrText, FrameKind::kFull);
}

KELM_API void Set_DLL_Option(const char*, char* ErrText) {
  kelm::Api_Not_Built("Set_DLL_Option", ErrText, FrameKind::kFull);
}

}  // extern "C"
