// Index configuration exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void CFG_Settings(TCfgSettingsRecord*, char* ErrText) {
  kelm::Api_Not_Built("CFG_Settings", ErrText, FrameKind::kFull);
}

KELM_API void CFG_Formats(int16_t*, TCfgFormatEntry*, char* ErrText) {
  kelm::Api_Not_Built("CFG_Formats", ErrText, FrameKind::kFull);
}

KELM_API void Get_Database_Name(const char*, char*, char* ErrText) {
  kelm::Api_Not_Built("Get_Database_Name", ErrText, FrameKind::kFull);
}

}  // extern "C"
