#include "platform/fs/disk.h"

#include "platform/fs/errors.h"

namespace kelm::plat {

// Provisional: the interface compiles; the implementation lands next.
int GetDiskSpace(std::string_view, DiskSpace*) { return kFsGenFailure; }
int GetDriveSpace(int, DiskSpace*) { return kFsGenFailure; }

}  // namespace kelm::plat
