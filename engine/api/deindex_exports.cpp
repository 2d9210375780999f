// De-indexing exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API int32_t DeConcord_From_File(const char*, char* ErrText) {
  return kelm::Api_Not_Built<int32_t>("DeConcord_From_File", ErrText, FrameKind::kFull);
}

KELM_API void Complete_DeConcording(char* ErrText) {
  kelm::Api_Not_Built("Complete_DeConcording", ErrText, FrameKind::kFull);
}

}  // extern "C"
