// Helpers of the word-processor reader tests: little-endian and big-endian
// fields for hand-built documents, and a document read as the codes its
// reader yields, shown with the codes below 32 as {n}.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/input_fixture.h"

namespace kelm::test {

inline std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}
inline std::string U16(int v) { return Bytes({v & 0xFF, (v >> 8) & 0xFF}); }
inline std::string U32(uint32_t v) { return U16(static_cast<int>(v & 0xFFFF)) + U16(static_cast<int>(v >> 16)); }
inline std::string B16(int v) { return Bytes({(v >> 8) & 0xFF, v & 0xFF}); }
inline std::string Pad(std::string s, size_t n, char fill = '\0') {
  if (s.size() < n) s.resize(n, fill);
  return s;
}

struct WpRow {
  const char* label;
  int format;
  std::string input;
  std::string expect;  // the codes through the 26, as ShowBytes shows them
  int line_width = 0;  // set after the open when not 0
  uint16_t options = 0;
};

// The codes of a document (through its first 26) shown as text; "(open n)"
// when the open gives n.
inline std::string WpCodes(const WpRow& row) {
  Rdr().Format = static_cast<TDocumentFormat>(row.format);
  Rdr().Options = row.options;
  const int16_t result = Line_Open_Document(InputFixture("doc.in", row.input));
  std::string out;
  if (result != 0) {
    out = "(open " + std::to_string(result) + ")";
  } else {
    if (row.line_width) Rdr().LineWidth = static_cast<int16_t>(row.line_width);
    std::string codes;
    for (int c : ReadCodes(200000)) codes += static_cast<char>(c);
    out = ShowBytes(codes);
  }
  Line_Close_Document();
  return out;
}

inline void ExpectRows(const WpRow* rows, size_t n) {
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(WpCodes(rows[i]), rows[i].expect) << rows[i].label;
}

}  // namespace kelm::test
