// Result codes of the file layer. Every call of platform/fs answers with the
// Windows system error code that the engine tests (0 = success), so that the
// engine's I/O results mean what they mean on Windows.
#pragma once

namespace kelm::plat {

constexpr int kFsOk = 0;
constexpr int kFsFileNotFound = 2;
constexpr int kFsPathNotFound = 3;
constexpr int kFsTooManyOpenFiles = 4;
constexpr int kFsAccessDenied = 5;
constexpr int kFsInvalidHandle = 6;
constexpr int kFsNotEnoughMemory = 8;
constexpr int kFsInvalidDrive = 15;
constexpr int kFsNotSameDevice = 17;
constexpr int kFsNoMoreFiles = 18;
constexpr int kFsWriteFault = 29;
constexpr int kFsReadFault = 30;
constexpr int kFsGenFailure = 31;
constexpr int kFsSharingViolation = 32;
constexpr int kFsLockViolation = 33;
constexpr int kFsFileExists = 80;
constexpr int kFsInvalidParameter = 87;
constexpr int kFsDiskFull = 112;
constexpr int kFsInvalidName = 123;
constexpr int kFsNegativeSeek = 131;
constexpr int kFsDirNotEmpty = 145;
constexpr int kFsNotLocked = 158;
constexpr int kFsBusy = 170;
constexpr int kFsAlreadyExists = 183;
constexpr int kFsFilenameTooLong = 206;
constexpr int kFsNotADirectory = 267;

// Maps an errno value to the code above that Windows gives for the same
// situation. ENOENT maps to 2; callers that know a parent folder is missing
// answer 3 themselves. EAGAIN/EACCES from a lock call are 33 only where the
// caller says so (lock calls map them through LockErrnoToWin).
int ErrnoToWin(int err);
int LockErrnoToWin(int err);

}  // namespace kelm::plat
