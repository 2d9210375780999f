// Result filter export: stores, applies and reads back the document filters.
#include "engine/api/api_frame.h"
#include "engine/retrieval/query/result_filters.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

KELM_API void FileName_Filter(uint8_t Mode, TFilterBlock* Block, TQRB* Qrb, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull,
                [&](ApiFrame&) { kelm::Dfilter_Api_FileName_Filter(Mode, Block, Qrb); });
}

}  // extern "C"
