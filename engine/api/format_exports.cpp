// Format registry exports: short names and attributes of format codes.
#include "engine/api/api_frame.h"
#include "engine/core/config/format_registry.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

// Looks up a format's short name or one of its attributes and copies the text out under a fixed
// length limit.
KELM_API void FormatOrdinalToName(int32_t Code, char* Name, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    // Only the low byte of Code counts: 0x0185 looks up 0x85.
    kelm::Api_Str_To_PChar(kelm::Fmt_Short_Name(Code & 0xFF).view(), Name, 12);
  });
}

KELM_API void Get_Format_Attribute(int16_t Code, int16_t Kind, char* Text, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    kelm::Api_Str_To_PChar(kelm::Fmt_Attribute(Code, Kind).view(), Text, 31);
  });
}

}  // extern "C"
