/*
 * Turns base64 text into bytes, gathering six bits per letter and emitting a byte once eight are
 * waiting.
 */
#include "engine/core/strings/base64.h"

namespace kelm {

namespace {
int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

void Base64_Decode(std::string_view in, std::string* out) {
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    const int v = Value(c);
    if (v < 0) continue;
    // Old bits fall off the top harmlessly. For "Zg", 25 * 64 + 32 = 1632, and 1632 >> 4 = 102,
    // "f".
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
}

ShortString Str_Base64_Decode(std::string_view s) {
  std::string out;
  Base64_Decode(s, &out);
  return ShortString(out);
}

}  // namespace kelm
