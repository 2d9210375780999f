// The engine's texts at its interface as the tools print them: blank-padded
// buffers and the developer interface's length-prefixed texts.
#pragma once

#include <cstddef>
#include <string>

#include "kelm632.h"

namespace kelm::tools {

// A text buffer of the interface: up to the first NUL or `cap` characters,
// trailing blanks trimmed; by default the error buffer (240 bytes, its NUL
// missing when the text fills it).
inline std::string Trimmed(const char* text, size_t cap = KELM_ERROR_TEXT_SIZE) {
  size_t n = 0;
  while (n < cap && text[n] != '\0') ++n;
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text, n);
}

// A length-prefixed text: a length byte, then that many characters.
inline std::string Text(const unsigned char* text) { return std::string(reinterpret_cast<const char*>(text + 1), text[0]); }

}  // namespace kelm::tools
