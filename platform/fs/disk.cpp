/*
 * Answers space queries by resolving a Windows-form path to a native one and asking statvfs about
 * it; drive numbers are first turned into such a path.
 */
#include "platform/fs/disk.h"

#include <sys/statvfs.h>

#include <cerrno>

#include <string>

#include "platform/fs/drive_map.h"
#include "platform/fs/errors.h"
#include "platform/fs/path_resolve.h"

namespace kelm::plat {

namespace {

uint64_t Bytes(uint64_t blocks, uint64_t size) {
  // The product is formed in 128 bits, so an oversized one is capped at UINT64_MAX and does not
  // wrap.
  unsigned __int128 b = static_cast<unsigned __int128>(blocks) * size;
  return b > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(b);
}

}  // namespace

int GetDiskSpace(std::string_view win_path, DiskSpace* out) {
  std::string native;
  int rc = ResolvePath(win_path, ResolveMode::kExisting, &native);
  if (rc == kFsFileNotFound) return kFsPathNotFound;
  if (rc) return rc;
  struct statvfs vfs;
  if (statvfs(native.c_str(), &vfs) != 0) return ErrnoToWin(errno);
  out->free_bytes = Bytes(vfs.f_bavail, vfs.f_frsize);
  out->total_bytes = Bytes(vfs.f_blocks, vfs.f_frsize);
  return kFsOk;
}

int GetDriveSpace(int drive, DiskSpace* out) {
  if (drive == 0) {
    std::string cwd;
    if (int rc = CurrentDirWin(&cwd)) return rc;
    return GetDiskSpace(cwd, out);
  }
  if (drive < 1 || drive > 26) return kFsInvalidDrive;
  // Drive 3 gives 'A' + 2, hence "C:\".
  std::string root{static_cast<char>('A' + drive - 1), ':', '\\'};
  return GetDiskSpace(root, out);
}

}  // namespace kelm::plat
