// Saved-query exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API int16_t SCT_Open(char* ErrText) {
  return kelm::Api_Not_Built<int16_t>("SCT_Open", ErrText, FrameKind::kFull);
}

KELM_API void SCT_Set_File_Name(const char*, char* ErrText) {
  kelm::Api_Not_Built("SCT_Set_File_Name", ErrText, FrameKind::kFull);
}

KELM_API void SCT_Entry(int16_t, TSctApiEntry*, char* ErrText) {
  kelm::Api_Not_Built("SCT_Entry", ErrText, FrameKind::kFull);
}

KELM_API void SCT_Insert_After(int16_t, const TSctApiEntry*, char* ErrText) {
  kelm::Api_Not_Built("SCT_Insert_After", ErrText, FrameKind::kFull);
}

KELM_API void SCT_Replace(int32_t, const TSctApiEntry*, char* ErrText) {
  kelm::Api_Not_Built("SCT_Replace", ErrText, FrameKind::kFull);
}

KELM_API void SCT_Move(int32_t, int16_t, char* ErrText) {
  kelm::Api_Not_Built("SCT_Move", ErrText, FrameKind::kFull);
}

KELM_API void SCT_Close_And_Save(char* ErrText) {
  kelm::Api_Not_Built("SCT_Close_And_Save", ErrText, FrameKind::kFull);
}

KELM_API void SCT_Close(char* ErrText) {
  kelm::Api_Not_Built("SCT_Close", ErrText, FrameKind::kFull);
}

}  // extern "C"
