// Index administration export.
#include "engine/api/api_frame.h"
#include "engine/index/admin/admin_commands.h"
#include "engine/index/scan/scan_walk.h"

using kelm::ApiFrame;
using kelm::FrameKind;

// The engine and the public header each define this value; if they differ, the build stops here.
static_assert(kelm::kScanSourcesNotRead == KELM_SCAN_SOURCES_NOT_READ, "the host's count of sources not read");

extern "C" {

KELM_API void ZUD_Function(const char* Command, char* ErrText) {
  // Command is cut at 255 characters, and null reads as an empty command.
  kelm::Api_Run(ErrText, FrameKind::kFull,
                [&](ApiFrame&) { kelm::Zud_Function(kelm::Api_PChar_To_Str(Command).view()); });
}

}  // extern "C"
