// Block transfers on an open file, as the engine's readers and writers use
// them: at most 65535 bytes a call, the count done reported apart from the
// result code (a short read at the end of the file is no error).
#pragma once

#include <cstdint>

#include "platform/fs/file.h"

namespace kelm {

// Reads up to `count` bytes at the file's position. Returns 0 or the file
// layer's code; `done` gets the bytes read (unsigned: counts above 32767 are
// real counts, not negative ones).
int File_Block_Read(plat::File& f, void* buf, uint16_t count, uint16_t& done);
// Writes `count` bytes at the file's position; `done` gets the bytes written.
int File_Block_Write(plat::File& f, const void* buf, uint16_t count, uint16_t& done);

}  // namespace kelm
