// Sound-alike word search export: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Word_Search(const char*, int16_t, char*, int32_t*, TWordSearchState*, char* ErrText) {
  kelm::Api_Not_Built("Word_Search", ErrText, FrameKind::kFull);
}

}  // extern "C"
