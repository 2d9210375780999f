// Index administration export: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void ZUD_Function(const char*, char* ErrText) {
  kelm::Api_Not_Built("ZUD_Function", ErrText, FrameKind::kFull);
}

}  // extern "C"
