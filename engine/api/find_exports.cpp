// Find exports: queries of the command language against the open index.
#include <cstring>

#include "engine/api/api_frame.h"
#include "engine/retrieval/query/finds.h"
#include "engine/retrieval/query/saved_query_find.h"

using kelm::FrameKind;

extern "C" {

// Runs command-language queries, each call in its own full API frame. Both finds convert the query
// to an engine string, work on a local TQRB and copy it back afterwards, so the caller's record is
// input as well as output.
KELM_API void Prepare_For_Find(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) { kelm::Find_Prepare(); });
}

KELM_API void Perform_Find(const char* Query, uint8_t Flags, intptr_t ProgressWindow, TQRB* Qrb,
                           char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) {
    const kelm::ShortString query = kelm::Api_PChar_To_Str(Query);
    // The caller's buffer is read and written bytewise: it needs no alignment.
    kelm::TQRB qrb{};
    // A null Qrb skips both copies and is passed on as null, so the find never takes the blank
    // local record for a caller's one.
    if (Qrb) std::memcpy(&qrb, Qrb, sizeof qrb);
    kelm::Find_Perform(query.view(), Flags, ProgressWindow, Qrb ? &qrb : nullptr);
    if (Qrb) std::memcpy(Qrb, &qrb, sizeof qrb);
  });
}

// Follows the path of Perform_Find, with Entry handed on ahead of the query.
KELM_API void Perform_SCT_Find(int32_t Entry, const char* Query, uint8_t Flags, intptr_t ProgressWindow, TQRB* Qrb,
                               char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) {
    const kelm::ShortString query = kelm::Api_PChar_To_Str(Query);
    kelm::TQRB qrb{};
    if (Qrb) std::memcpy(&qrb, Qrb, sizeof qrb);
    kelm::Find_Perform_SCT(Entry, query.view(), Flags, ProgressWindow, Qrb ? &qrb : nullptr);
    if (Qrb) std::memcpy(Qrb, &qrb, sizeof qrb);
  });
}

KELM_API void Close_Find(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) {
    // Closing with no find open does nothing, so a repeated close is harmless to the caller.
    if (kelm::Find_Is_Open()) kelm::Find_Close();
  });
}

}  // extern "C"
