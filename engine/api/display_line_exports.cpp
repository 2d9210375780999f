// Display line exports: the lines of an open document with their hit marks,
// the page of a line, and where a hit begins in the reader's terms.
#include "engine/api/api_frame.h"
#include "engine/retrieval/browse/browsing.h"
#include "engine/retrieval/browse/placeholders.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

// Text must hold 227 bytes: up to 226 characters and a NUL.
KELM_API void Get_Document_Line(int32_t Handle, int32_t N, char* Text, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    kelm::Browse_Api_Get_Document_Line(Handle, N, Text);
    kelm::Keyname_Note_Line(N);  // for {LINENO}
  });
}

KELM_API int16_t Get_Document_Line_Page_No(int32_t Handle, int32_t N, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull,
                       [&](ApiFrame&) -> int16_t {
                         const int16_t page = kelm::Browse_Api_Line_Page_No(Handle, N);
                         kelm::Keyname_Note_Page(page);  // for {PAGE}
                         return page;
                       });
}

KELM_API void Get_EAM_Context_Info_For_Hit(int32_t Handle, int32_t Hit, int32_t* Info, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Browse_Api_Hit_Context(Handle, Hit, Info); });
}

}  // extern "C"
