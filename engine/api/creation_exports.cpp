// Index creation export: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Create_Database(char* ErrText) {
  kelm::Api_Not_Built("Create_Database", ErrText, FrameKind::kFull);
}

}  // extern "C"
