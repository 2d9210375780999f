// Synonym ring exports: the rings of KELM.SYN read, edited, saved and undone,
// and a sentence reduced to a query of its significant words.
#include <cstring>

#include "engine/api/api_frame.h"
#include "engine/retrieval/query/hyper_strings.h"
#include "engine/retrieval/query/synonym_rings.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

KELM_API int32_t SYN_Get_Head(char* Path, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) -> int32_t {
    kelm::ShortString path;
    const int32_t head = kelm::Syn_Get_Head(path);
    kelm::Api_Str_To_PChar(path.view(), Path);
    return head;
  });
}

// Entry receives 72 bytes.
KELM_API void SYN_Get_Entry(int32_t Position, void* Entry, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    uint8_t out[kelm::kSynApiEntrySize];
    kelm::Syn_Get_Entry(Position, out);
    if (Entry) std::memcpy(Entry, out, sizeof out);
  });
}

KELM_API void SYN_Replace_Word(int32_t Position, const char* Word, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull,
                [&](ApiFrame&) { kelm::Syn_Replace_Word(Position, kelm::Api_PChar_To_Str(Word).view()); });
}

KELM_API void SYN_Delete_Entry(int32_t Position, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Syn_Delete_Entry(Position); });
}

KELM_API void SYN_Add_Word_To_Ring(int32_t Position, const char* Word, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull,
                [&](ApiFrame&) { kelm::Syn_Add_Word_To_Ring(Position, kelm::Api_PChar_To_Str(Word).view()); });
}

KELM_API void SYN_Undo(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Syn_Undo(); });
}

KELM_API void SYN_Save(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Syn_Save(); });
}

// Text is read up to 128 characters and receives at most 255 and a NUL.
KELM_API void Translate_HyperString(char* Text, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    if (!Text) return;
    const kelm::ShortString out = kelm::Translate_Hyper_String(kelm::Api_PChar_To_Str(Text).view());
    kelm::Api_Str_To_PChar(out.view(), Text);
  });
}

}  // extern "C"
