// Browsing exports: opening found documents and documents by name, closing
// them, their time stamps and the steps from hit to hit.
#include "engine/api/api_frame.h"
#include "engine/input/bridges/viewer_bridge.h"
#include "engine/retrieval/browse/browsing.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

KELM_API int16_t Open_Document(int32_t N, int16_t Force, int32_t* Lines, int16_t* Format, char* Path, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) -> int16_t {
    // The answer is kept in a local so that the switches below are cleared after the open has run
    // but before the lambda returns.
    const int16_t result = kelm::Browse_Api_Open_Document(N, Force, Lines, Format, Path);
    // The clearing does not look at result, so an open that returns an error code uses the
    // switches up as well.
    kelm::Wys_Switches() = {};  // the one-shot viewer switches of WYSIWYG_Multiplex 10
    return result;
  });
}

KELM_API int16_t Open_Unfound_Document(const char* Name, int32_t* Lines, int16_t* Format, char* Path, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) -> int16_t {
    // The document is picked by its name here, not by a number N. Unlike Open_Document, this
    // export leaves Wys_Switches as they stand.
    return kelm::Browse_Api_Open_Unfound_Document(kelm::Api_PChar_To_Str(Name), Lines, Format, Path);
  });
}

KELM_API void Close_Document(int32_t Handle, char* ErrText) {
  // Nothing is returned, so ErrText is the caller's one sign of a failed close.
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Browse_Api_Close_Document(Handle); });
}

KELM_API int32_t Get_Line_With_Hit_Before(int32_t Handle, int32_t Line, char* ErrText) {
  // Handle and Line go through unchecked; any range test has to happen in the browsing layer,
  // inside the frame that fills ErrText.
  return kelm::Api_Run(ErrText, FrameKind::kFull,
                       [&](ApiFrame&) -> int32_t { return kelm::Browse_Api_Line_With_Hit_Before(Handle, Line); });
}

KELM_API int32_t Get_Line_With_Hit_After(int32_t Handle, int32_t Line, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull,
                       [&](ApiFrame&) -> int32_t { return kelm::Browse_Api_Line_With_Hit_After(Handle, Line); });
}

KELM_API int32_t Get_Document_Time_Stamp(int32_t Handle, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull,
                       [&](ApiFrame&) -> int32_t { return kelm::Browse_Api_Time_Stamp(Handle); });
}

}  // extern "C"
