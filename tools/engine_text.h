// The engine's texts at its interface as the tools print them: the error
// buffer and the developer interface's length-prefixed texts.
#pragma once

#include <string>

#include "kelm632.h"

namespace kelm::tools {

// An error buffer: at most 240 characters up to the first NUL, trailing blanks trimmed.
inline std::string ErrorText(const char* err) {
  size_t n = 0;
  while (n < KELM_ERROR_TEXT_SIZE && err[n] != '\0') ++n;
  while (n > 0 && err[n - 1] == ' ') --n;
  return std::string(err, n);
}

// A length-prefixed text: a length byte, then that many characters.
inline std::string Text(const unsigned char* text) { return std::string(reinterpret_cast<const char*>(text + 1), text[0]); }

}  // namespace kelm::tools
