// Result filter export: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void FileName_Filter(uint8_t, TFilterBlock*, TQRB*, char* ErrText) {
  kelm::Api_Not_Built("FileName_Filter", ErrText, FrameKind::kFull);
}

}  // extern "C"
