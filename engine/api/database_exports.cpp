// Database exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void Open_Database(const char*, int16_t, char* ErrText) {
  kelm::Api_Not_Built("Open_Database", ErrText, FrameKind::kFull);
}

KELM_API void Close_Database(char* ErrText) {
  kelm::Api_Not_Built("Close_Database", ErrText, FrameKind::kFull);
}

KELM_API int32_t Direct_IXC_Read(const char*, void*, char* ErrText) {
  return kelm::Api_Not_Built<int32_t>("Direct_IXC_Read", ErrText, FrameKind::kFull);
}

KELM_API int16_t Direct_IXC_Write(const char*, const void*, char* ErrText) {
  return kelm::Api_Not_Built<int16_t>("Direct_IXC_Write", ErrText, FrameKind::kFull);
}

KELM_API int16_t Rename_Indexed_Document(const char*, const char*, char* ErrText) {
  return kelm::Api_Not_Built<int16_t>("Rename_Indexed_Document", ErrText, FrameKind::kFull);
}

KELM_API void Get_Chained_Database_List(TChainLink*, int16_t*, char* ErrText) {
  kelm::Api_Not_Built("Get_Chained_Database_List", ErrText, FrameKind::kFull);
}

}  // extern "C"
