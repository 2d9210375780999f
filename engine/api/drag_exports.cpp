// Drag source export: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void BeginDragDrop(const char*) {
  kelm::Api_Not_Built("BeginDragDrop", nullptr, FrameKind::kNone);
}

}  // extern "C"
