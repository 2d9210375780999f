// Display line exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Get_Document_Line(int32_t, int32_t, char*, char* ErrText) {
  kelm::Api_Not_Built("Get_Document_Line", ErrText, FrameKind::kFull);
}

KELM_API int16_t Get_Document_Line_Page_No(int32_t, int32_t, char* ErrText) {
  return kelm::Api_Not_Built<int16_t>("Get_Document_Line_Page_No", ErrText, FrameKind::kFull);
}

KELM_API void Get_EAM_Context_Info_For_Hit(int32_t, int32_t, int32_t*, char* ErrText) {
  kelm::Api_Not_Built("Get_EAM_Context_Info_For_Hit", ErrText, FrameKind::kFull);
}

}  // extern "C"
