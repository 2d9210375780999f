// Annotation exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Get_Annotation_Index_Page(int32_t, int16_t*, void*, char*, char* ErrText) {
  kelm::Api_Not_Built("Get_Annotation_Index_Page", ErrText, FrameKind::kFull);
}

KELM_API void Get_Annotation_Entry(int32_t, int16_t, TAnnotationEntry*, char* ErrText) {
  kelm::Api_Not_Built("Get_Annotation_Entry", ErrText, FrameKind::kFull);
}

KELM_API void Set_Annotation_Entry(int32_t, int16_t, const TAnnotationEntry*, char* ErrText) {
  kelm::Api_Not_Built("Set_Annotation_Entry", ErrText, FrameKind::kFull);
}

KELM_API void Get_Annotation_Entry_Text(const TAnnotationEntry*, char*, char* ErrText) {
  kelm::Api_Not_Built("Get_Annotation_Entry_Text", ErrText, FrameKind::kFull);
}

KELM_API void Set_Annotation_Entry_Text(TAnnotationEntry*, const char*, char* ErrText) {
  kelm::Api_Not_Built("Set_Annotation_Entry_Text", ErrText, FrameKind::kFull);
}

KELM_API int32_t Get_Annotations_Changed_Status(int32_t, char*, char* ErrText) {
  return kelm::Api_Not_Built<int32_t>("Get_Annotations_Changed_Status", ErrText, FrameKind::kFull);
}

KELM_API void Write_Back_Annotations(int32_t, char* ErrText) {
  kelm::Api_Not_Built("Write_Back_Annotations", ErrText, FrameKind::kFull);
}

KELM_API void Find_Document_For_Annotation(char*, char* ErrText) {
  kelm::Api_Not_Built("Find_Document_For_Annotation", ErrText, FrameKind::kFull);
}

}  // extern "C"
