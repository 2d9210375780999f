// Result record exports: sorting, the summary of a found document and the
// questions about its document, and single references of the result.
#include "engine/api/api_frame.h"
#include "engine/retrieval/results/result_records.h"
#include "engine/retrieval/results/result_sort.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

// Passes a document number, hit index or name to the result module, each call in a full API frame.
// Numbers and output pointers go through unchanged, and the path and folder calls pass no buffer
// length, so the caller must provide room for whatever the engine writes.
KELM_API void Sort_Documents(int32_t Code, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Res_Api_Sort(Code, 0); });
}

// The same sort as Sort_Documents, which passes 0 in place of Window.
KELM_API void Sort_Documents_Ex(int32_t Code, intptr_t Window, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Res_Api_Sort(Code, Window); });
}

// Summary goes to the engine as it is, without a local copy, so the record is filled in the
// caller's memory.
KELM_API void Get_Document_Record(int32_t N, TDocumentSummary* Summary, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Res_Api_Get_Document_Record(N, Summary); });
}

KELM_API void Get_Document_Type(int32_t N, int16_t* Format, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    // The lookup runs even when Format is null, so an error it reports can still reach ErrText;
    // only the store is skipped.
    const int16_t f = kelm::Res_Api_Get_Document_Type(N);
    if (Format) *Format = f;
  });
}

KELM_API void Get_Hit_Pointer(int32_t Index, TReference* Reference, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Res_Api_Get_Hit_Pointer(Index, Reference); });
}

KELM_API void Remove_Document_Record(int32_t N, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Res_Api_Remove_Document_Record(N); });
}

KELM_API void Get_Base_Dir_For_Document_Record(int32_t N, char* Folder, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Res_Api_Get_Base_Dir(N, Folder); });
}

// Two outputs come from one call: both Folder and Number are passed on without a null test here.
KELM_API void Get_Document_Id(int32_t N, char* Folder, int32_t* Number, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Res_Api_Get_Document_Id(N, Folder, Number); });
}

KELM_API void Get_Document_Fully_Qualified_FileName(int32_t N, char* Path, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull,
                [&](ApiFrame&) { kelm::Res_Api_Get_Fully_Qualified_FileName(N, Path); });
}

KELM_API void Get_Document_Long_FileName(int32_t N, char* Path, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Res_Api_Get_Long_FileName(N, Path); });
}

// The name is converted to an engine string first, and the engine's answer is returned unchanged.
KELM_API int32_t Lookup_Document_By_Name(const char* Name, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    return kelm::Res_Api_Lookup_Document_By_Name(kelm::Api_PChar_To_Str(Name).view());
  });
}

}  // extern "C"
