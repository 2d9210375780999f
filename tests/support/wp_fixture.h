// Helpers of the word-processor reader tests: little-endian and big-endian
// fields for hand-built documents, and a document read as the codes its
// reader yields, shown with the codes below 32 as {n}.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "tests/support/input_fixture.h"

namespace kelm::test {

inline std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}
inline std::string U16(int v) {
  std::string s;
  AppendLe16(s, static_cast<uint16_t>(v));
  return s;
}
inline std::string U32(uint32_t v) {
  std::string s;
  AppendLe32(s, v);
  return s;
}
inline std::string B16(int v) { return Bytes({(v >> 8) & 0xFF, v & 0xFF}); }
inline std::string Pad(std::string s, size_t n, char fill = '\0') {
  if (s.size() < n) s.resize(n, fill);
  return s;
}

// A WordPerfect 6 document: the prefix, an index area at 16 with one entry
// per packet (type, data), the packets' data, then `text` (the document area).
struct Wp6Packet {
  int type;
  std::string data;
};
inline std::string Wp6(const std::vector<Wp6Packet>& packets, const std::string& text) {
  const uint32_t index = 16;
  uint32_t at = index + 14 + 14 * static_cast<uint32_t>(packets.size());
  std::string entries, data;
  for (const Wp6Packet& p : packets) {
    entries += Bytes({0, p.type, 0, 0, 0, 0}) + U32(static_cast<uint32_t>(p.data.size())) + U32(at);
    data += p.data;
    at += static_cast<uint32_t>(p.data.size());
  }
  return "\xFFWPC" + U32(at) + Bytes({1, 10, 2, 0}) + U16(0) + U16(index) + U16(0) +
         U16(static_cast<int>(packets.size())) + std::string(10, '\0') + entries + data + text;
}
// The data of a text packet (type 8) and of one that names packet p (0x1B).
inline std::string Wp6Text(const std::string& text) {
  return U16(0) + U32(8) + U16(static_cast<int>(text.size())) + text;
}
inline std::string Wp6Names(int p) { return U16(0) + U16(p); }
// A variable-length group whose data begins with the two bytes before a
// packet number, then the number.
inline std::string Wp6Group(int code, int f, const std::string& payload) {
  const int length = static_cast<int>(payload.size()) + 7;
  return Bytes({code, f}) + U16(length) + payload + U16(length) + Bytes({code});
}
inline std::string Wp6Shows(int code, int f, int p) { return Wp6Group(code, f, Bytes({0, 1}) + U16(p)); }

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

// Reads the open document to its 26, saving a checkpoint before each code;
// then, from every `step`th checkpoint, the rest must come again. Gives the
// codes read, the checkpoints in `tags`.
inline std::string ExpectCheckpointsResume(const std::string& label, size_t step, std::vector<TDocTag>& tags) {
  std::string all;
  for (;;) {
    tags.push_back(Line_Save_Checkpoint());
    all += static_cast<char>(Rdr().CurrentChar);
    if (Rdr().CurrentChar == 26) break;
    Line_Next_Char();
  }
  for (size_t k = 0; k < tags.size(); k += step) {
    Line_Restore_Checkpoint(tags[k]);
    std::string again;
    for (int c : ReadCodes()) again += static_cast<char>(c);
    EXPECT_EQ(ShowBytes(again), ShowBytes(all.substr(k))) << label << " from code " << k;
  }
  return all;
}

// Calls the bound reader directly until it yields 26; then it must go on
// yielding 26. False when it never ends within a generous bound.
inline bool ReaderEnds(int format, const std::string& bytes) {
  Rdr().Format = static_cast<TDocumentFormat>(format);
  Rdr().Options = 0;
  const int16_t result = Line_Open_Document(InputFixture("doc.in", bytes));
  bool ok = true;
  if (result == 0) {
    const size_t bound = 4 * bytes.size() + 1000;
    size_t calls = 0;
    while (Rdr().CurrentChar != 26 && calls++ < bound) Rdr().ReaderProc();
    for (int i = 0; i < 3 && Rdr().CurrentChar == 26; ++i) Rdr().ReaderProc();
    ok = Rdr().CurrentChar == 26;
  }
  Line_Close_Document();
  return ok;
}

// ExpectCheckpointsResume over each row that opens.
inline void ExpectRowsResume(const WpRow* rows, size_t n, size_t step) {
  for (size_t i = 0; i < n; ++i) {
    const WpRow& row = rows[i];
    if (row.expect.starts_with("(open")) continue;
    Rdr().Format = static_cast<TDocumentFormat>(row.format);
    Rdr().Options = 0;
    ASSERT_EQ(Line_Open_Document(InputFixture("doc.in", row.input)), 0) << row.label;
    std::vector<TDocTag> tags;
    ExpectCheckpointsResume(row.label, step, tags);
    Line_Close_Document();
  }
}

inline void ExpectRows(const WpRow* rows, size_t n) {
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(WpCodes(rows[i]), rows[i].expect) << rows[i].label;
}

}  // namespace kelm::test
