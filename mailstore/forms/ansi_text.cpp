/*
 * Converts Windows-1252 to Unicode and back through one table, so the two directions agree.
 */
#include "mailstore/forms/ansi_text.h"

namespace kelm::forms {
namespace {

// 0x80..0x9F; the rest of the code page is Latin-1. Unassigned places map to
// themselves, as the system's conversion does.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

QString FromAnsi(const std::string& text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (char ch : text) {
    // char may be signed; without the cast, bytes from 0x80 up could be negative and miss the
    // range test.
    const auto c = static_cast<unsigned char>(ch);
    out += QChar(c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : static_cast<char16_t>(c));
  }
  return out;
}

std::string ToAnsi(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (QChar q : text) {
    const char16_t u = q.unicode();
    char c = '?';
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      c = static_cast<char>(u);
    } else {
      // The table is searched backwards: U+20AC at index 0 gives 0x80. Without a match "?" stays,
      // and a character stored as a surrogate pair gives two.
      for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u) c = static_cast<char>(0x80 + i);
    }
    out += c;
  }
  return out;
}

}  // namespace kelm::forms
