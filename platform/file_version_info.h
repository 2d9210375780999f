// Reads the version block of a file (version_block.h): the fixed part of a
// version resource, found by its signature. That finds it in our libraries
// and programs, which carry such a block as data, and in Windows PE files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/version_block.h"

namespace kelm::plat {

// The four numbers of a file version.
struct TFileVersionNumbers {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t release = 0;
  uint16_t build = 0;
};

// Finds the fixed information in bytes: the first block that follows the key
// "VS_VERSION_INFO" as a resource has it, else the first signature that is
// followed by the structure version 1.0 (a bare block). False when neither
// occurs whole in the bytes.
bool FindFixedFileInfo(std::string_view bytes, TFileVersionNumbers* found);

// The same over a plain file, read in pieces (a device or a pipe is refused).
// native_path: a path of the file system; empty: the running program.
bool ReadFileVersion(const std::string& native_path, TFileVersionNumbers* found);

}  // namespace kelm::plat
