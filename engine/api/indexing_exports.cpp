// Indexing run exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Start_Concording_Run(char* ErrText) {
  kelm::Api_Not_Built("Start_Concording_Run", ErrText, FrameKind::kFull);
}

KELM_API int32_t Concord_From_File(const char*, int32_t, int32_t, uint8_t, char* ErrText) {
  return kelm::Api_Not_Built<int32_t>("Concord_From_File", ErrText, FrameKind::kFull);
}

KELM_API void Set_Concord_From_File_Option(int16_t, const char*, char* ErrText) {
  kelm::Api_Not_Built("Set_Concord_From_File_Option", ErrText, FrameKind::kFull);
}

KELM_API void Close_Concording_Run(char* ErrText) {
  kelm::Api_Not_Built("Close_Concording_Run", ErrText, FrameKind::kFull);
}

KELM_API void Set_Indexing_Callback_Hook(TIndexingCallbackHook, char* ErrText) {
  kelm::Api_Not_Built("Set_Indexing_Callback_Hook", ErrText, FrameKind::kFull);
}

}  // extern "C"
