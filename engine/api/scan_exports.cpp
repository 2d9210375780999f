// Update scan export: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Set_Indexing_Filter_Hook(TIndexingFilterHook, char* ErrText) {
  kelm::Api_Not_Built("Set_Indexing_Filter_Hook", ErrText, FrameKind::kFull);
}

}  // extern "C"
