// The lines of a fuzz input as the engine's line-file reader gives them:
// CR LF, a lone LF and a lone CR each end a line; lines are cut to 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelm::fuzz {

inline std::vector<std::string_view> Text_Lines(const uint8_t* data, size_t size) {
  std::vector<std::string_view> out;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (size_t i = 0; i <= in.size(); ++i) {
    if (i < in.size() && in[i] != '\r' && in[i] != '\n') continue;
    if (i == in.size() && start == i) break;
    std::string_view line = in.substr(start, i - start);
    out.push_back(line.substr(0, 255));
    if (i + 1 < in.size() && in[i] == '\r' && in[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return out;
}

}  // namespace kelm::fuzz
