// Format registry exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void FormatOrdinalToName(int32_t, char*, char* ErrText) {
  kelm::Api_Not_Built("FormatOrdinalToName", ErrText, FrameKind::kFull);
}

KELM_API void Get_Format_Attribute(int16_t, int16_t, char*, char* ErrText) {
  kelm::Api_Not_Built("Get_Format_Attribute", ErrText, FrameKind::kFull);
}

}  // extern "C"
