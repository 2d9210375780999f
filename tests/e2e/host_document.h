// A found document as the end-to-end hosts read it: its display lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelm632.h"

namespace kelm::e2e {

// The display lines of result record n of the current find, opened with its
// hits; none when it does not open (handle <= 0, err says why).
inline std::vector<std::string> Document_Lines(int32_t n, char* err, int16_t* format = nullptr,
                                               int16_t* handle = nullptr) {
  int32_t lines = 0;
  int16_t f = 0;
  char path[256] = {};
  const int16_t h = Open_Document(n, 0, &lines, &f, path, err);
  if (format) *format = f;
  if (handle) *handle = h;
  std::vector<std::string> out;
  if (h <= 0) return out;
  for (int32_t l = 1; l <= lines; ++l) {
    char text[600] = {};
    Get_Document_Line(h, l, text, err);
    out.emplace_back(text);
  }
  Close_Document(h, err);
  return out;
}

}  // namespace kelm::e2e
