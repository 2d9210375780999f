// Agent exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void IA_Load(char* ErrText) {
  kelm::Api_Not_Built("IA_Load", ErrText, FrameKind::kFull);
}

KELM_API void IA_Close(char* ErrText) {
  kelm::Api_Not_Built("IA_Close", ErrText, FrameKind::kFull);
}

KELM_API void IA_Edit(int32_t, const char*, TAgentRecord*, char* ErrText) {
  kelm::Api_Not_Built("IA_Edit", ErrText, FrameKind::kFull);
}

KELM_API void IA_Save(char* ErrText) {
  kelm::Api_Not_Built("IA_Save", ErrText, FrameKind::kFull);
}

KELM_API void IA_Count(int16_t*, char* ErrText) {
  kelm::Api_Not_Built("IA_Count", ErrText, FrameKind::kFull);
}

KELM_API int16_t IA_Evaluate(int16_t, char* ErrText) {
  return kelm::Api_Not_Built<int16_t>("IA_Evaluate", ErrText, FrameKind::kFull);
}

KELM_API int16_t IA_Store_Size(int16_t, char* ErrText) {
  return kelm::Api_Not_Built<int16_t>("IA_Store_Size", ErrText, FrameKind::kFull);
}

KELM_API int16_t IA_Activate(int16_t, intptr_t, TQRB*, char*, char* ErrText) {
  return kelm::Api_Not_Built<int16_t>("IA_Activate", ErrText, FrameKind::kFull);
}

KELM_API void IA_Save_Store_With_Dels(char* ErrText) {
  kelm::Api_Not_Built("IA_Save_Store_With_Dels", ErrText, FrameKind::kFull);
}

KELM_API int32_t IA_ListForDel(int32_t, int16_t, char* ErrText) {
  return kelm::Api_Not_Built<int32_t>("IA_ListForDel", ErrText, FrameKind::kFull);
}

KELM_API void IA_Get_Next_Due_Agent(int16_t*, double*, char* ErrText) {
  kelm::Api_Not_Built("IA_Get_Next_Due_Agent", ErrText, FrameKind::kFull);
}

}  // extern "C"
