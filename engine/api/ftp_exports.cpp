// FTP exports: the session and connection of the engine's FTP documents.
// The listing pass-throughs have no listing handles to forward to yet.
#include "engine/api/api_frame.h"
#include "engine/core/error.h"
#include "engine/input/ftp_documents.h"

using kelm::FrameKind;

extern "C" {

KELM_API void FTP_load_winInet(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) { kelm::Ftp_Bind_WinInet(); });
}

KELM_API intptr_t FTP_Assert_Connection(const char* Site, const char* User, const char* Password, int32_t Port,
                                        char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) -> intptr_t {
    const std::string password = Password ? Password : "";
    if (!kelm::Ftp_Connect_Site(kelm::Api_PChar_To_Str(Site).view(), kelm::Api_PChar_To_Str(User).view(), password,
                                static_cast<uint16_t>(Port & 0xFFFF))) {
      kelm::Err_Report(kelm::kErrFailure, "FTP Connection Failed");
      return 0;
    }
    return kelm::Ftp_Connection_Handle();
  });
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
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) { kelm::Ftp_Disconnect(); });
}

}  // extern "C"
