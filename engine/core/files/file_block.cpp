/*
 * Passes block transfers to the file layer with 16-bit counts, answering a closed file itself with
 * code 6 and a count of 0.
 */
#include "engine/core/files/file_block.h"

namespace kelm {

namespace {
constexpr int kInvalidHandle = 6;  // the system's code for a closed file
}

int File_Block_Read(plat::File& f, void* buf, uint16_t count, uint16_t& done) {
  done = 0;
  if (!f.is_open()) return kInvalidHandle;
  size_t n = 0;
  const int rc = f.Read(buf, count, &n);
  // Set whatever rc says, so a failed read still reports the count the layer gave.
  done = static_cast<uint16_t>(n);
  return rc;
}

int File_Block_Write(plat::File& f, const void* buf, uint16_t count, uint16_t& done) {
  done = 0;
  if (!f.is_open()) return kInvalidHandle;
  size_t n = 0;
  const int rc = f.Write(buf, count, &n);
  done = static_cast<uint16_t>(n);
  return rc;
}

}  // namespace kelm
