// Plain-English find export: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Perform_English_Find(const char*, intptr_t, TQRB*, char* ErrText) {
  kelm::Api_Not_Built("Perform_English_Find", ErrText, FrameKind::kFull);
}

}  // extern "C"
