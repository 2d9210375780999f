// Find exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Prepare_For_Find(char* ErrText) {
  kelm::Api_Not_Built("Prepare_For_Find", ErrText, FrameKind::kFull);
}

KELM_API void Perform_Find(const char*, uint8_t, intptr_t, TQRB*, char* ErrText) {
  kelm::Api_Not_Built("Perform_Find", ErrText, FrameKind::kFull);
}

KELM_API void Perform_SCT_Find(int32_t, const char*, uint8_t, intptr_t, TQRB*, char* ErrText) {
  kelm::Api_Not_Built("Perform_SCT_Find", ErrText, FrameKind::kFull);
}

KELM_API void Close_Find(char* ErrText) {
  kelm::Api_Not_Built("Close_Find", ErrText, FrameKind::kFull);
}

}  // extern "C"
