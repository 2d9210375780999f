// Free disk space of a drive, a UNC root or any folder.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelm::plat {

struct DiskSpace {
  uint64_t free_bytes = 0;   // available to this user
  uint64_t total_bytes = 0;
};

// Space of the file system that holds a Windows-form path ("D:\", "\\SRV\SHARE",
// "C:\home"); 3 for an unmapped drive or missing folder.
int GetDiskSpace(std::string_view win_path, DiskSpace* out);
// By drive number: 0 the drive of the current folder, 1 A:, 2 B:, 3 C: ...
int GetDriveSpace(int drive, DiskSpace* out);

}  // namespace kelm::plat
