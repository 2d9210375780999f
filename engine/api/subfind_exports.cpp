// Sub-find export: later finds keep only the documents of the current result.
#include "engine/api/api_frame.h"
#include "engine/retrieval/query/sub_find.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Set_Sub_Find(int16_t On, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) { kelm::Zud_Set_Sub_Find(On != 0); });
}

}  // extern "C"
