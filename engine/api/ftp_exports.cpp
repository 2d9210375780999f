// FTP exports: the session and connection of the engine's FTP documents, and
// folder listings of the open connection for callers that walk a site.
#include <cstring>

#include "engine/api/api_frame.h"
#include "engine/core/error.h"
#include "engine/input/sources/ftp_documents.h"
#include "platform/fs/dos_time.h"

using kelm::FrameKind;

namespace {

// Connects the engine's FTP session and lists remote folders in the manner of the WinINet find
// calls. The handle from FTP_Assert_Connection goes to FTPFindFirst, whose find handle then goes
// to FTPFindNext until that gives 0, and at last to FTPCloseHandle. Fill turns an engine entry
// into the find record for both listing calls. These have no error text, so 0 is all the caller
// sees of an end or a failure.
void Fill(const kelm::plat::FtpEntry& e, void* out) {
  TFtpFindData d{};
  // The Win32 attribute values for a directory (16) and a normal file (128).
  d.dwFileAttributes = e.is_folder ? 16 : 128;
  // Seconds are scaled to nanoseconds for the converter; a time of zero or less leaves the file
  // time zero.
  const uint64_t t = e.write_time > 0 ? kelm::plat::FileTimeFromUnixNs(e.write_time * 1000000000) : 0;
  d.ftLastWriteTime[0] = static_cast<uint32_t>(t);
  d.ftLastWriteTime[1] = static_cast<uint32_t>(t >> 32);
  // The size is split into 32-bit halves: 5,000,000,000 bytes gives high 1 and low 705,032,704.
  d.nFileSizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(e.size) >> 32);
  d.nFileSizeLow = static_cast<uint32_t>(e.size);
  // A longer name is cut so that the last byte of the zeroed buffer stays as the NUL.
  const size_t n = e.name.size() < sizeof d.cFileName - 1 ? e.name.size() : sizeof d.cFileName - 1;
  std::memcpy(d.cFileName, e.name.data(), n);
  std::memcpy(out, &d, sizeof d);
}

}  // namespace

extern "C" {

KELM_API void FTP_load_winInet(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) { kelm::Ftp_Bind_WinInet(); });
}

KELM_API intptr_t FTP_Assert_Connection(const char* Site, const char* User, const char* Password, int32_t Port,
                                        char* ErrText) {
  return kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) -> intptr_t {
    // A null password becomes an empty one, as a std::string must not be built from null.
    const std::string password = Password ? Password : "";
    if (!kelm::Ftp_Connect_Site(kelm::Api_PChar_To_Str(Site).view(), kelm::Api_PChar_To_Str(User).view(), password,
                                static_cast<uint16_t>(Port & 0xFFFF))) {
      kelm::Err_Report(kelm::kErrFailure, "FTP Connection Failed");
      return 0;
    }
    return kelm::Ftp_Connection_Handle();
  });
}

// A listing with no entry gives 0, as a search that finds nothing does.
KELM_API intptr_t FTPFindFirst(intptr_t Connection, const char* SearchFile, void* FindData, uint32_t, intptr_t) {
  return kelm::Api_Run(nullptr, FrameKind::kNone, [&](kelm::ApiFrame&) -> intptr_t {
    if (!SearchFile || !FindData) return 0;
    const intptr_t find = kelm::Ftp_Find_Open(Connection, SearchFile);
    kelm::plat::FtpEntry e;
    if (find == 0) return 0;
    if (!kelm::Ftp_Find_Next(find, &e)) {
      // The caller gets 0 and so has no handle to close; the find must be closed here.
      kelm::Ftp_Close_Handle(find);
      return 0;
    }
    Fill(e, FindData);
    return find;
  });
}

KELM_API int32_t FTPFindNext(intptr_t Find, void* FindData) {
  return kelm::Api_Run(nullptr, FrameKind::kNone, [&](kelm::ApiFrame&) -> int32_t {
    kelm::plat::FtpEntry e;
    if (!FindData || !kelm::Ftp_Find_Next(Find, &e)) return 0;
    Fill(e, FindData);
    return 1;
  });
}

KELM_API int32_t FTPCloseHandle(intptr_t Handle) {
  return kelm::Api_Run(nullptr, FrameKind::kNone,
                       [&](kelm::ApiFrame&) -> int32_t { return kelm::Ftp_Close_Handle(Handle) ? 1 : 0; });
}

KELM_API void FTPFinalise(char* ErrText) {
  kelm::Api_Run(ErrText, FrameKind::kFull, [&](kelm::ApiFrame&) { kelm::Ftp_Disconnect(); });
}

}  // extern "C"
