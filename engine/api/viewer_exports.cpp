// Viewer window exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void WYSIWYG_Multiplex(int32_t, int32_t, intptr_t*, char* ErrText) {
  kelm::Api_Not_Built("WYSIWYG_Multiplex", ErrText, FrameKind::kFull);
}

KELM_API intptr_t WYSIWYG_WindowProc(intptr_t, uint32_t, intptr_t, intptr_t) {
  return kelm::Api_Not_Built<intptr_t>("WYSIWYG_WindowProc", nullptr, FrameKind::kNone);
}

}  // extern "C"
