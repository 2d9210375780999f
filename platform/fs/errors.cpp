/*
 * Translates errno values into the Windows codes that the file layer returns, through one switch
 * in which several errno values can share a code. Lock calls go through LockErrnoToWin, which
 * picks out the conflict values and leaves the rest to that switch.
 */
#include "platform/fs/errors.h"

#include <cerrno>

namespace kelm::plat {

int ErrnoToWin(int err) {
  switch (err) {
    case 0: return kFsOk;
    case ENOENT: return kFsFileNotFound;
    case ENOTDIR: return kFsPathNotFound;
    case EMFILE:
    case ENFILE: return kFsTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kFsAccessDenied;
    case EBADF: return kFsInvalidHandle;
    case ENOMEM: return kFsNotEnoughMemory;
    case EXDEV: return kFsNotSameDevice;
    case ETXTBSY: return kFsSharingViolation;
    case EEXIST: return kFsFileExists;
    case EINVAL: return kFsInvalidParameter;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kFsDiskFull;
    case ELOOP:
    case EILSEQ: return kFsInvalidName;
    case ENOTEMPTY: return kFsDirNotEmpty;
    case EBUSY: return kFsBusy;
    case ENAMETOOLONG: return kFsFilenameTooLong;
    // An errno without a case of its own still gives a nonzero code, so it cannot pass for
    // success.
    default: return kFsGenFailure;
  }
}

// The test comes first because ErrnoToWin would turn EACCES into 5 and EAGAIN into 31.
int LockErrnoToWin(int err) {
  if (err == EAGAIN || err == EACCES) return kFsLockViolation;
  return ErrnoToWin(err);
}

}  // namespace kelm::plat
