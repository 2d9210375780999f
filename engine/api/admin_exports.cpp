// Index administration export.
#include "engine/api/api_frame.h"
#include "engine/index/admin/admin_commands.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

KELM_API void ZUD_Function(const char* Command, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull,
                [&](ApiFrame&) { kelm::Zud_Function(kelm::Api_PChar_To_Str(Command).view()); });
}

}  // extern "C"
