// Database exports: open and close, direct access to document records, the
// rename of an indexed document and the link table of a chained database.
#include <cstring>

#include "engine/api/api_frame.h"
#include "engine/index/database/database.h"

using kelm::ApiFrame;
using kelm::FrameKind;

extern "C" {

KELM_API void Open_Database(const char* Folders, int16_t ForUpdate, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    // Any nonzero ForUpdate asks for update access. The view points into the converted string, so
    // the conversion and the call belong in one expression.
    kelm::Database_Open(kelm::Api_PChar_To_Str(Folders).view(), ForUpdate != 0);
  });
}

KELM_API void Close_Database(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) { kelm::Database_Close(); });
}

KELM_API int32_t Direct_IXC_Read(const char* Name, void* Record, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) -> int32_t {
    // Record has no type or size in the exported signature. The cast changes nothing in the data,
    // and the caller must supply a buffer large enough for what is read.
    return kelm::Db_Direct_Read(kelm::Api_PChar_To_Str(Name).view(), static_cast<uint8_t*>(Record));
  });
}

KELM_API int16_t Direct_IXC_Write(const char* Name, const void* Record, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) -> int16_t {
    return kelm::Db_Direct_Write(kelm::Api_PChar_To_Str(Name).view(), static_cast<const uint8_t*>(Record));
  });
}

KELM_API int16_t Rename_Indexed_Document(const char* OldName, const char* NewName, char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) -> int16_t {
    // Both converted strings last until the whole expression ends, so the two views are valid
    // together during the call.
    return kelm::Db_Rename_Document(kelm::Api_PChar_To_Str(OldName).view(), kelm::Api_PChar_To_Str(NewName).view());
  });
}

KELM_API void Get_Chained_Database_List(TChainLink* Links, int16_t* Count, char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](ApiFrame&) {
    // The table is written as raw bytes over the caller's TChainLink array, so the layout of that
    // struct is part of the interface.
    kelm::Db_Copy_Link_Table(reinterpret_cast<uint8_t*>(Links), Count);
  });
}

}  // extern "C"
