// Result record exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Sort_Documents(int32_t, char* ErrText) {
  kelm::Api_Not_Built("Sort_Documents", ErrText, FrameKind::kFull);
}

KELM_API void Sort_Documents_Ex(int32_t, intptr_t, char* ErrText) {
  kelm::Api_Not_Built("Sort_Documents_Ex", ErrText, FrameKind::kFull);
}

KELM_API void Get_Document_Record(int32_t, TDocumentSummary*, char* ErrText) {
  kelm::Api_Not_Built("Get_Document_Record", ErrText, FrameKind::kFull);
}

KELM_API void Get_Document_Type(int32_t, int16_t*, char* ErrText) {
  kelm::Api_Not_Built("Get_Document_Type", ErrText, FrameKind::kFull);
}

KELM_API void Get_Hit_Pointer(int32_t, TReference*, char* ErrText) {
  kelm::Api_Not_Built("Get_Hit_Pointer", ErrText, FrameKind::kFull);
}

KELM_API void Remove_Document_Record(int32_t, char* ErrText) {
  kelm::Api_Not_Built("Remove_Document_Record", ErrText, FrameKind::kFull);
}

KELM_API void Get_Base_Dir_For_Document_Record(int32_t, char*, char* ErrText) {
  kelm::Api_Not_Built("Get_Base_Dir_For_Document_Record", ErrText, FrameKind::kFull);
}

KELM_API void Get_Document_Id(int32_t, char*, int32_t*, char* ErrText) {
  kelm::Api_Not_Built("Get_Document_Id", ErrText, FrameKind::kFull);
}

KELM_API void Get_Document_Fully_Qualified_FileName(int32_t, char*, char* ErrText) {
  kelm::Api_Not_Built("Get_Document_Fully_Qualified_FileName", ErrText, FrameKind::kFull);
}

KELM_API void Get_Document_Long_FileName(int32_t, char*, char* ErrText) {
  kelm::Api_Not_Built("Get_Document_Long_FileName", ErrText, FrameKind::kFull);
}

KELM_API int32_t Lookup_Document_By_Name(const char*, char* ErrText) {
  return kelm::Api_Not_Built<int32_t>("Lookup_Document_By_Name", ErrText, FrameKind::kFull);
}

}  // extern "C"
