// Update scan export: the indexing filter hook of the instance.
#include "engine/api/api_frame.h"
#include "engine/index/scan/update_scanner.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Set_Indexing_Filter_Hook(TIndexingFilterHook Hook, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) { kelm::Scan_Set_Filter_Hook(Hook); });
}

}  // extern "C"
