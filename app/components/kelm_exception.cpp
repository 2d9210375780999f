/*
 * Copies the engine's fixed-size error buffer into a string; a null buffer gives an empty one.
 */
#include "app/components/kelm_exception.h"

#include <cstring>

#include "kelm632.h"

namespace kelm {

std::string ErrorBufferText(const char* buffer) {
  if (!buffer) return {};
  // The bounded scan copes with a full buffer that has no NUL.
  const void* nul = std::memchr(buffer, 0, KELM_ERROR_TEXT_SIZE);
  const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - buffer) : KELM_ERROR_TEXT_SIZE;
  size_t b = 0, e = n;
  while (b < e && static_cast<unsigned char>(buffer[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(buffer[e - 1]) <= ' ') --e;
  return std::string(buffer + b, e - b);
}

}  // namespace kelm
