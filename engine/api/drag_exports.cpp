// Drag source export: one file dragged out of the host's window.
#include "engine/api/api_frame.h"
#include "engine/api/drag_source.h"

extern "C" {

// No frame: nothing is reported to the caller.
KELM_API void BeginDragDrop(const char* FileName) { kelm::Drag_Begin(kelm::Api_PChar_To_Str(FileName).view()); }

}  // extern "C"
