// The file the block store flushes and counts beside its own.
#pragma once

#include <cstdint>

namespace kelm {

// The document table (KELM.IXC) is flushed with the block files at the end of an
// update and counted by Blk_File_Size('C'); its owner registers these.
struct BlkCompanionFile {
  bool (*flush)() = nullptr;          // false: the flush failed (already reported)
  int64_t (*record_count)() = nullptr;
};

}  // namespace kelm
