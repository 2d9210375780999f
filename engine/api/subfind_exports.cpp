// Sub-find export: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Set_Sub_Find(int16_t, char* ErrText) {
  kelm::Api_Not_Built("Set_Sub_Find", ErrText, FrameKind::kFull);
}

}  // extern "C"
