// The engine's text (code page 1252) on a UTF-8 terminal, and UTF-8 typed
// there as the engine's text: shared by the tools.
#pragma once

#include <cstdint>
#include <string>

namespace kelm::tools {

// Windows-1252 0x80..0x9F as Unicode (0 where undefined).
constexpr uint16_t kCp1252High[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// One byte of 1252 text in UTF-8 ("?" for the undefined ones).
inline std::string Utf8(uint8_t c) {
  uint32_t u = c;
  if (c >= 0x80 && c < 0xA0) u = kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : '?';
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | (u >> 6));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (u >> 12));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

// 1252 text in UTF-8.
inline std::string Utf8(const std::string& in) {
  std::string out;
  for (const char c : in) out += Utf8(static_cast<uint8_t>(c));
  return out;
}

// UTF-8 text in 1252; what 1252 cannot hold becomes "?", and bytes that are
// not UTF-8 pass as they are.
inline std::string Cp1252(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    const auto c = static_cast<uint8_t>(in[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 1 && i + n <= in.size();
    uint32_t u = c & (0x7F >> n);
    for (size_t k = 1; ok && k < n; ++k) {
      const auto d = static_cast<uint8_t>(in[i + k]);
      ok = (d >> 6) == 2;
      u = (u << 6) | (d & 0x3F);
    }
    if (!ok) {
      out += in[i++];
      continue;
    }
    char b = '?';
    if (u >= 0xA0 && u <= 0xFF) b = static_cast<char>(u);
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] && kCp1252High[k] == u) b = static_cast<char>(0x80 + k);
    out += b;
    i += n;
  }
  return out;
}

// True when `in` holds at least one multi-byte UTF-8 sequence and nothing that
// is not UTF-8.
inline bool IsUtf8(const std::string& in) {
  bool wide = false;
  for (size_t i = 0; i < in.size();) {
    const auto c = static_cast<uint8_t>(in[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > in.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<uint8_t>(in[i + k]) >> 6) != 2) return false;
    wide = wide || n > 1;
    i += n;
  }
  return wide;
}

// A text of the engine for a UTF-8 terminal where it may also carry file
// names (whose bytes are the file system's, UTF-8): text that is UTF-8 as it
// stands passes, anything else is read as 1252; control bytes (marks, line
// ends) are left out, a tab stays.
inline std::string Display(const std::string& in) {
  const bool utf8 = IsUtf8(in);
  std::string out;
  for (const char ch : in) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 32 && c != '\t') continue;
    if (utf8) out += ch;
    else out += Utf8(c);
  }
  return out;
}

}  // namespace kelm::tools
