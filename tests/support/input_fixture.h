// Helpers of the document-input tests: fixture files, reading a document
// through the line layer as codes, tokens, keys or display lines, and a reader
// that hands the file's bytes over as reader codes unchanged.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/byte_source.h"
#include "engine/input/reader_registry.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "platform/fs/drive_map.h"
#include "tests/support/test_env.h"

namespace kelm::test {

// A file holding `bytes` in a fresh folder, named the way the engine names it.
inline ShortString InputFixture(const std::string& name, const std::string& bytes) {
  const std::string p = MakeTempDir() + "/" + name;
  WriteFile(p, bytes);
  return ShortString(*plat::NativeToWin(p));
}

// A format without a reader of its own; RawCodes binds one to it for a test.
constexpr TDocumentFormat kRawFormat = 36;

inline void Raw_Codes_Reader() { Rdr_Next_Byte(); }

// While alive, documents of kRawFormat deliver their bytes as reader codes.
class RawCodes {
 public:
  RawCodes() { Doc_Register_Reader(kRawFormat, {Raw_Codes_Reader}); }
  ~RawCodes() { Doc_Register_Reader(kRawFormat, {}); }
  RawCodes(const RawCodes&) = delete;
  RawCodes& operator=(const RawCodes&) = delete;
};

// Bytes below 32 as {n}, the rest as they are.
inline std::string ShowBytes(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 32) out += "{" + std::to_string(c) + "}";
    else out += ch;
  }
  return out;
}

inline bool OpenForTest(const ShortString& path, int format, uint16_t options) {
  Rdr().Format = static_cast<TDocumentFormat>(format);
  Rdr().Options = options;
  const int16_t result = Line_Open_Document(path);
  EXPECT_EQ(result, 0) << path.str() << " as format " << format;
  if (result != 0) Line_Close_Document();
  return result == 0;
}

// The codes of the open document from the current one through the first 26.
inline std::vector<int> ReadCodes(size_t max = 1000000) {
  std::vector<int> codes{Rdr().CurrentChar};
  while (codes.back() != 26 && codes.size() < max) {
    Line_Next_Char();
    codes.push_back(Rdr().CurrentChar);
  }
  return codes;
}

// The codes after a checkpoint of the open document read twice: on from it,
// and again after a seek back to it. The checkpoint is taken after `codes`
// codes, or at the first code `at` after them when one is given.
struct CheckpointReads {
  std::string straight;  // from the code at the checkpoint on
  std::string again;     // after the seek: without that code
};
inline CheckpointReads ReadAroundCheckpoint(int codes, int at = -1) {
  for (int i = 0; i < codes || (at >= 0 && Rdr().CurrentChar != at && Rdr().CurrentChar != 26); ++i) Line_Next_Char();
  const int32_t a = Rdr().AbsolutePosition, s = Rdr().SecondaryPosition, e = Rdr().ExtraPosition;
  CheckpointReads out;
  for (int c : ReadCodes()) out.straight += static_cast<char>(c);
  Line_Seek(a, s, e);
  Line_Next_Char();
  for (int c : ReadCodes()) out.again += static_cast<char>(c);
  return out;
}

struct Tok {
  TTokenKind kind;
  std::string text;
  uint16_t paragraph = 0, word = 0;  // after the token
  bool operator==(const Tok&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << int{t.kind} << ":" << ShowBytes(t.text) << "@" << t.paragraph << "." << t.word;
}

// The tokens of the open document through the first end.
inline std::vector<Tok> ReadTokens(size_t max = 1000000) {
  std::vector<Tok> out;
  while (out.size() < max) {
    ShortString t;
    const TTokenKind k = Line_Next_Token(t, 80);
    out.push_back({k, t.str(), Rdr().ParagraphNumber, Rdr().WordNumber});
    if (k == kTokEnd) break;
  }
  return out;
}

// The words of the open document through its end, blank-separated.
inline std::string ReadWords() {
  std::string out;
  for (const Tok& t : ReadTokens())
    if (t.kind == kTokWord) out += (out.empty() ? "" : " ") + t.text;
  return out;
}

inline std::vector<Tok> DocumentTokens(const ShortString& path, int format, uint16_t options = 0) {
  if (!OpenForTest(path, format, options)) return {};
  auto t = ReadTokens();
  Line_Close_Document();
  return t;
}

// The index keys of the document's words, in order.
inline std::vector<std::string> DocumentKeys(const ShortString& path, int format, uint16_t options = 0) {
  std::vector<std::string> keys;
  for (const Tok& t : DocumentTokens(path, format, options)) {
    if (t.kind != kTokWord) continue;
    ShortString w(t.text);
    Line_Word_To_Key(w, kKeyMax);
    keys.push_back(w.str());
  }
  return keys;
}

// The display lines of the open document from the current point.
inline std::vector<std::string> ReadLines(LinePending& pending, LineHitTest hit = nullptr, void* context = nullptr) {
  std::vector<std::string> lines;
  ShortString line;
  while (Line_Read_Display_Line(line, pending, kLineMax, hit, context)) lines.push_back(line.str());
  return lines;
}

}  // namespace kelm::test
