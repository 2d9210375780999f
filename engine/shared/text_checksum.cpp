/*
 * Adds up bytes shifted by position: the bytes 1, 2 give (1 << 4) + (2 << 8) = 528.
 */
#include "engine/shared/text_checksum.h"

namespace kelm {

uint32_t Str_Checksum(const void* data, int32_t len) {
  if (!data || len <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  for (int32_t i = 1; i <= len; ++i) sum += static_cast<uint32_t>(p[i - 1]) << (4 * (i % 6));
  return sum;
}

}  // namespace kelm
