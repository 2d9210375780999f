// Viewer window exports: WYSIWYG_Multiplex navigates a document that the
// outside viewer shows; WYSIWYG_WindowProc is the procedure of the redirector
// window through which the viewer talks back.
#include "engine/api/api_frame.h"
#include "engine/input/bridges/viewer_bridge.h"
#include "engine/retrieval/browse/viewer_navigation.h"

using kelm::FrameKind;

extern "C" {

KELM_API void WYSIWYG_Multiplex(int32_t Handle, int32_t Code, intptr_t* P, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull,
                [&](kelm::ApiFrame&) { kelm::Viewer_Multiplex(Handle, static_cast<int16_t>(Code), P); });
}

KELM_API intptr_t WYSIWYG_WindowProc(intptr_t Window, uint32_t Message, intptr_t WParam, intptr_t LParam) {
  return kelm::Wys_Window_Proc(Window, Message, WParam, LParam);
}

}  // extern "C"
