// Saved-query exports: the tree of KELM.SCT loaded, read, edited and saved.
// Entry records are the 864-byte TSctApiEntry (saved_queries.h).
#include <cstring>

#include "engine/api/api_frame.h"
#include "engine/retrieval/query/saved_queries.h"

using kelm::ApiFrame;
using kelm::FrameKind;

namespace {

// A caller's record, or a blank one for nil.
void Read_Record(const TSctApiEntry* entry, uint8_t (&out)[kelm::kSctApiEntrySize]) {
  // Here sizeof gives the full record size because out is a reference to an array; with a plain
  // pointer parameter it would give the size of a pointer.
  std::memset(out, 0, sizeof out);
  // memcpy must not be given null, so a null entry leaves the zeroed record as it is.
  if (entry) std::memcpy(out, entry, sizeof out);
}

}  // namespace

extern "C" {

KELM_API int16_t SCT_Open(char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) -> int16_t { return kelm::Sct_Open(); });
}

KELM_API void SCT_Set_File_Name(const char* Name, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull,
                [&](ApiFrame&) { kelm::Sct_Set_File_Name(kelm::Api_PChar_To_Str(Name).view()); });
}

KELM_API void SCT_Entry(int16_t N, TSctApiEntry* Entry, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    uint8_t out[kelm::kSctApiEntrySize];
    // The entry is fetched into a local buffer even when Entry is null, so an error from the
    // lookup can still be reported; only the copy out is skipped.
    kelm::Sct_Get_Api_Entry(N, out);
    if (Entry) std::memcpy(Entry, out, sizeof out);
  });
}

KELM_API void SCT_Insert_After(int16_t N, const TSctApiEntry* Entry, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    uint8_t in[kelm::kSctApiEntrySize];
    // The engine gets this local copy, so a null Entry inserts from a zeroed record and the
    // caller's memory is not handed on.
    Read_Record(Entry, in);
    kelm::Sct_Insert_After(N, in);
  });
}

KELM_API void SCT_Replace(int32_t N, const TSctApiEntry* Entry, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    uint8_t in[kelm::kSctApiEntrySize];
    // As for an insert, a null Entry means replacing with a zeroed record, not leaving entry N
    // alone.
    Read_Record(Entry, in);
    kelm::Sct_Replace(N, in);
  });
}

KELM_API void SCT_Move(int32_t A, int16_t B, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Sct_Move(A, B); });
}

KELM_API void SCT_Close_And_Save(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Sct_Close_And_Save(); });
}

// Ends the work on the tree through Sct_Close; use SCT_Close_And_Save when edits are to be kept.
KELM_API void SCT_Close(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Sct_Close(); });
}

}  // extern "C"

// The record copies above use kSctApiEntrySize for the caller's TSctApiEntry, so a difference in
// size would run past one of the two; this stops the build instead.
static_assert(sizeof(TSctApiEntry) == kelm::kSctApiEntrySize, "TSctApiEntry layout");
