// Synonym ring exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API int32_t SYN_Get_Head(char*, char* ErrText) {
  return kelm::Api_Not_Built<int32_t>("SYN_Get_Head", ErrText, FrameKind::kFull);
}

KELM_API void SYN_Get_Entry(int32_t, void*, char* ErrText) {
  kelm::Api_Not_Built("SYN_Get_Entry", ErrText, FrameKind::kFull);
}

KELM_API void SYN_Replace_Word(int32_t, const char*, char* ErrText) {
  kelm::Api_Not_Built("SYN_Replace_Word", ErrText, FrameKind::kFull);
}

KELM_API void SYN_Delete_Entry(int32_t, char* ErrText) {
  kelm::Api_Not_Built("SYN_Delete_Entry", ErrText, FrameKind::kFull);
}

KELM_API void SYN_Add_Word_To_Ring(int32_t, const char*, char* ErrText) {
  kelm::Api_Not_Built("SYN_Add_Word_To_Ring", ErrText, FrameKind::kFull);
}

KELM_API void SYN_Undo(char* ErrText) {
  kelm::Api_Not_Built("SYN_Undo", ErrText, FrameKind::kFull);
}

KELM_API void SYN_Save(char* ErrText) {
  kelm::Api_Not_Built("SYN_Save", ErrText, FrameKind::kFull);
}

KELM_API void Translate_HyperString(char*, char* ErrText) {
  kelm::Api_Not_Built("Translate_HyperString", ErrText, FrameKind::kFull);
}

}  // extern "C"
