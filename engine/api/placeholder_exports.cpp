// Placeholder exports: texts that name the open document and the query for
// another program, and key names in key-sender notation.
#include "engine/api/api_frame.h"
#include "engine/retrieval/browse/placeholders.h"

using kelm::FrameKind;

extern "C" {

// Text is read up to 255 characters and receives at most 255 and a NUL.
KELM_API void Translate_Keynames(char* Text, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) {
    if (!Text) return;
    const kelm::ShortString out = kelm::Translate_Keynames_Text(kelm::Api_PChar_To_Str(Text).view());
    kelm::Api_Str_To_PChar(out.view(), Text);
  });
}

KELM_API void Translate_Filenames(char* Text, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) {
    if (!Text) return;
    const kelm::ShortString out = kelm::Translate_Filenames_Text(kelm::Api_PChar_To_Str(Text).view());
    kelm::Api_Str_To_PChar(out.view(), Text);
  });
}

}  // extern "C"
