// Text helpers of the end-to-end hosts: the engine's blank-padded texts and
// the Windows form of the test's native paths.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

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

// A run's message lines, one a line (for a failure's message).
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string a;
  for (const auto& l : lines) a += l + "\n";
  return a;
}

// How often a line stands among a run's message lines.
inline int Count_Of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace kelm::e2e
