// Placeholder exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Translate_Keynames(char*, char* ErrText) {
  kelm::Api_Not_Built("Translate_Keynames", ErrText, FrameKind::kFull);
}

KELM_API void Translate_Filenames(char*, char* ErrText) {
  kelm::Api_Not_Built("Translate_Filenames", ErrText, FrameKind::kFull);
}

}  // extern "C"
