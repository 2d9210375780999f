/*
 * Flushes a descriptor with fdatasync or fsync and maps a failing errno; the environment is read
 * once, at the first call that gets here.
 */
#include "platform/fs/device_sync.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fs/errors.h"

namespace kelm::plat {

int SyncToDevice(int fd, bool data_only) {
  static const bool skip = [] {
    const char* v = std::getenv("KELM_TEST_NO_SYNC");
    return v && std::strcmp(v, "1") == 0;
  }();
  if (skip) return kFsOk;
  const int rc = data_only ? fdatasync(fd) : fsync(fd);
  return rc == 0 ? kFsOk : ErrnoToWin(errno);
}

}  // namespace kelm::plat
