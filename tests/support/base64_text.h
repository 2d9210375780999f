// MIME base64 for test fixtures: the bytes of a message part as a sender
// writes them, in lines of `width` characters (0: one line).
#pragma once

#include <cstdint>
#include <string>

namespace kelm::test {

inline std::string Base64_Text(const std::string& raw, size_t width = 76) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < raw.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(raw[i])) << 16;
    if (i + 1 < raw.size()) v |= static_cast<uint32_t>(static_cast<uint8_t>(raw[i + 1])) << 8;
    if (i + 2 < raw.size()) v |= static_cast<uint8_t>(raw[i + 2]);
    const char group[4] = {k[(v >> 18) & 63], k[(v >> 12) & 63], i + 1 < raw.size() ? k[(v >> 6) & 63] : '=',
                           i + 2 < raw.size() ? k[v & 63] : '='};
    for (char c : group) {
      if (width && column == width) {
        out += '\n';
        column = 0;
      }
      out += c;
      ++column;
    }
  }
  return out;
}

}  // namespace kelm::test
