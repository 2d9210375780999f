// Text helpers of the end-to-end hosts: the engine's blank-padded texts and
// the Windows form of the test's native paths.
#pragma once

#include <cstddef>
#include <string>

#include "kelm632.h"
#include "tests/support/test_env.h"

namespace kelm::e2e {

// A text buffer up to its NUL (or `cap`), without trailing blanks.
inline std::string Text(const char* p, size_t cap = KELM_ERROR_TEXT_SIZE) {
  size_t n = 0;
  while (n < cap && p[n]) ++n;
  while (n > 0 && p[n - 1] == ' ') --n;
  return std::string(p, n);
}

using test::WinPath;

inline std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

}  // namespace kelm::e2e
