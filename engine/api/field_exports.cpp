// Field definition exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Field_Get(int16_t, char*, char*, char*, char* ErrText) {
  kelm::Api_Not_Built("Field_Get", ErrText, FrameKind::kFull);
}

KELM_API void Field_Set(int32_t, const char*, const char*, const char*, char* ErrText) {
  kelm::Api_Not_Built("Field_Set", ErrText, FrameKind::kFull);
}

KELM_API void Field_Save(char* ErrText) {
  kelm::Api_Not_Built("Field_Save", ErrText, FrameKind::kFull);
}

KELM_API void Field_Undo(char* ErrText) {
  kelm::Api_Not_Built("Field_Undo", ErrText, FrameKind::kFull);
}

}  // extern "C"
