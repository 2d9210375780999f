// Browsing exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API int16_t Open_Document(int32_t, int16_t, int32_t*, int16_t*, char*, char* ErrText) {
  return kelm::Api_Not_Built<int16_t>("Open_Document", ErrText, FrameKind::kFull);
}

KELM_API int16_t Open_Unfound_Document(const char*, int32_t*, int16_t*, char*, char* ErrText) {
  return kelm::Api_Not_Built<int16_t>("Open_Unfound_Document", ErrText, FrameKind::kFull);
}

KELM_API void Close_Document(int32_t, char* ErrText) {
  kelm::Api_Not_Built("Close_Document", ErrText, FrameKind::kFull);
}

KELM_API int32_t Get_Line_With_Hit_Before(int32_t, int32_t, char* ErrText) {
  return kelm::Api_Not_Built<int32_t>("Get_Line_With_Hit_Before", ErrText, FrameKind::kFull);
}

KELM_API int32_t Get_Line_With_Hit_After(int32_t, int32_t, char* ErrText) {
  return kelm::Api_Not_Built<int32_t>("Get_Line_With_Hit_After", ErrText, FrameKind::kFull);
}

KELM_API int32_t Get_Document_Time_Stamp(int32_t, char* ErrText) {
  return kelm::Api_Not_Built<int32_t>("Get_Document_Time_Stamp", ErrText, FrameKind::kFull);
}

}  // extern "C"
