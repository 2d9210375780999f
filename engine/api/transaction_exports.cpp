// Transaction export: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Process_Transactions(const char*, const char*, int32_t, char* ErrText) {
  kelm::Api_Not_Built("Process_Transactions", ErrText, FrameKind::kFull);
}

}  // extern "C"
