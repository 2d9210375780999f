// Plain-language find export: a sentence answered without the command language.
#include <cstring>

#include "engine/api/api_frame.h"
#include "engine/retrieval/query/english_find.h"

using kelm::FrameKind;

extern "C" {

// Answers a plain-language sentence inside a full API frame, working on a local copy of the
// caller's TQRB that is filled before the find and copied back after it; a null Qrb is passed on
// as null.
KELM_API void Perform_English_Find(const char* Sentence, intptr_t ProgressWindow, TQRB* Qrb, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) {
    const kelm::ShortString sentence = kelm::Api_PChar_To_Str(Sentence);
    kelm::TQRB qrb{};
    if (Qrb) std::memcpy(&qrb, Qrb, sizeof qrb);
    kelm::Find_Perform_English(sentence.view(), ProgressWindow, Qrb ? &qrb : nullptr);
    if (Qrb) std::memcpy(Qrb, &qrb, sizeof qrb);
  });
}

}  // extern "C"
