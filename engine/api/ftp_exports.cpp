// FTP exports: not built yet; each answers with an error that names it.
#include "engine/api/api_frame.h"

using kelm::FrameKind;

extern "C" {

KELM_API void FTP_load_winInet(char* ErrText) {
  kelm::Api_Not_Built("FTP_load_winInet", ErrText, FrameKind::kFull);
}

KELM_API intptr_t FTP_Assert_Connection(const char*, const char*, const char*, int32_t, char* ErrText) {
  return kelm::Api_Not_Built<intptr_t>("FTP_Assert_Connection", ErrText, FrameKind::kFull);
}

KELM_API intptr_t FTPFindFirst(intptr_t, const char*, void*, uint32_t, intptr_t) {
  return kelm::Api_Not_Built<intptr_t>("FTPFindFirst", nullptr, FrameKind::kNone);
}

KELM_API int32_t FTPFindNext(intptr_t, void*) {
  return kelm::Api_Not_Built<int32_t>("FTPFindNext", nullptr, FrameKind::kNone);
}

KELM_API int32_t FTPCloseHandle(intptr_t) {
  return kelm::Api_Not_Built<int32_t>("FTPCloseHandle", nullptr, FrameKind::kNone);
}

KELM_API void FTPFinalise(char* ErrText) {
  kelm::Api_Not_Built("FTPFinalise", ErrText, FrameKind::kFull);
}

}  // extern "C"
