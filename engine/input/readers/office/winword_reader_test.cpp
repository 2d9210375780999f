#include "engine/input/readers/office/winword_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cfb_writer.h"
#include "tests/support/office_fixture.h"

namespace kelm {
namespace {

using test::ExtractedText;
using test::OfficeFixture;
using test::ReadDocument;
using test::Words;

void Put16(std::string& s, size_t at, uint16_t v) {
  if (s.size() < at + 2) s.resize(at + 2, '\0');
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  Put16(s, at, static_cast<uint16_t>(v));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}
std::string Wide(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

constexpr uint32_t kTextAt = 0x200;

// A file-information block with the text at 0x200.
std::string Fib(uint16_t ident, uint8_t flags, uint32_t chars, size_t counts_at) {
  std::string s(kTextAt, '\0');
  Put16(s, 0, ident);
  s[11] = static_cast<char>(flags);
  Put32(s, 0x18, kTextAt);
  Put32(s, counts_at, chars);
  return s;
}

// A piece table of one piece: the text at 0x200, 16-bit or (compressed) 8-bit.
std::string Clx(uint32_t chars, bool compressed, bool long_length = true) {
  std::string c(1, '\x02');
  const size_t table = long_length ? 5 : 3;
  if (long_length)
    Put32(c, 1, 16);
  else
    Put16(c, 1, 16);
  Put32(c, table, 0);
  Put32(c, table + 4, chars);
  Put32(c, table + 8 + 2, compressed ? (kTextAt * 2) | 0x40000000u : kTextAt);
  Put16(c, table + 14, 0);
  return c;
}

// A version 97 document: "WordDocument" and its table stream(s).
std::string Word97(const std::string& text, bool wide, uint32_t chars, uint8_t flags = 0,
                   std::vector<test::CfbStream> tables = {}) {
  std::string main = Fib(0xA5EC, flags, chars, 0x4C) + text;
  const std::string clx = Clx(chars, !wide);
  Put32(main, 0x1A2, 0);
  Put16(main, 0x1A6, static_cast<uint16_t>(clx.size()));
  if (tables.empty()) tables.push_back({"1Table", clx});
  for (auto& t : tables)
    if (t.bytes.empty()) t.bytes = clx;
  tables.push_back({"WordDocument", main});
  return test::MakeCompoundFile(tables);
}

TEST(WinwordReaderTest, LibreOfficeDocumentGivesTheExtractedText) {
  test::PropertySwitches off(false, false);
  const std::string text = ReadDocument(OfficeFixture("report.doc"), 25);
  EXPECT_EQ(Words(text), Words(ExtractedText("report.txt")));
  // The hyperlink's field code is not text; its result is, then a blank.
  EXPECT_EQ(text.find("HYPERLINK"), std::string::npos);
  EXPECT_NE(text.find("the harbour site  for"), std::string::npos);
  // Paragraph and cell ends are paragraph ends.
  EXPECT_NE(text.find("piling\x0estate\x0e\x0e"), std::string::npos);
}

// Text outside the main story follows it, in the order catdoc gives it:
// footnotes, headers, comments, endnotes, text boxes, header text boxes.
TEST(WinwordReaderTest, EveryStoryOfALibreOfficeDocumentIsRead) {
  test::PropertySwitches off(false, false);
  const std::string text = ReadDocument(OfficeFixture("stories.doc"), 25);
  EXPECT_TRUE(test::InOrder(Words(ExtractedText("stories.txt")), Words(text))) << test::ShowBytes(text);
  for (const char* line : {"The budget was approved.\x0e", "Footnote about sediment volumes.\x0e",
                           "Harbour board minutes\x0e", "Comment asking about overtime allowance.\x0e",
                           "Endnote naming the contractor Wavecrest.\x0e",
                           "Text box about the breakwater lanterns.\x0e", "Draft lighthouse circulation\x0e"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(WinwordReaderTest, DocumentPropertiesComeFirst) {
  {
    test::PropertySwitches on(true, true);
    const std::string text = ReadDocument(OfficeFixture("report.doc"), 42);
    const std::string expected =
        "Title: Pier four survey\x0eSubject: Harbour works\x0e"
        "Author: Bea Example\x0eKeywords: survey\x0e"
        "Comments: Fixture of the Word reader\x0e";
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(text.find("Contractor: Quayside Ltd\x0e"), std::string::npos) << "a name from the dictionary";
    const std::string separator = "\r" + std::string(52, '-') + "\r\rSurvey of pier four";
    EXPECT_NE(text.find(separator), std::string::npos);
  }
  {
    test::PropertySwitches titles_only(false, true);
    Rdr().Format = 25;
    ASSERT_EQ(Line_Open_Document(OfficeFixture("report.doc")), 0);
    EXPECT_EQ(Rdr().DocumentTitle.str(), "Pier four survey");
    EXPECT_EQ(Rdr().CurrentChar, 'S');
    Line_Close_Document();
  }
}

TEST(WinwordReaderTest, HandBuiltDocuments) {
  test::PropertySwitches off(false, false);
  const std::u16string fields = u"A \x13 HYPERLINK x \x14result\x15 b\x2013" u"c\x20AC\x4E00\x0D";
  struct Row {
    const char* label;
    std::string file;
    int16_t result;
    std::string text;
  } rows[] = {
      {"unicode piece: field code dropped, dash, euro, unmappable", Word97(Wide(fields), true, static_cast<uint32_t>(fields.size())), 0,
       "A result  b-c\x80?\x0e\x1a"},
      {"8-bit piece", Word97("one\x0btwo\x0cthree\x07", false, 14), 0, "one\x0dtwo\x0dthree\x0e\x1a"},
      {"both table streams: flag bit 1 picks 1Table", Word97("good", false, 4, 2, {{"0Table", "junk"}, {"1Table", ""}}),
       0, "good\x1a"},
      {"both table streams: without the flag 0Table", Word97("good", false, 4, 0, {{"0Table", ""}, {"1Table", "junk"}}),
       0, "good\x1a"},
      {"encrypted", Word97("text", false, 4, 1), 2, ""},
      {"no table stream", Word97("text", false, 4, 0, {{"Data", "x"}}), 2, ""},
      {"unknown identifier", test::MakeCompoundFile({{"WordDocument", Fib(0x1234, 0, 4, 0x34) + "text"}}), 2, ""},
      {"piece table not a multiple of 12",
       [] {
         std::string main = Fib(0xA5EC, 0, 4, 0x4C) + "text";
         Put16(main, 0x1A6, 20);
         std::string clx = Clx(4, true);
         Put32(clx, 1, 20);
         return test::MakeCompoundFile({{"WordDocument", main}, {"1Table", clx}});
       }(),
       2, ""},
      {"version 6 in place: 12 is a line end",
       test::MakeCompoundFile({{"WordDocument", Fib(0xA5DC, 0, 10, 0x34) + "ab\x0c" "cd\x13x\x14" "e\x15"}}), 0,
       "ab\x0d" "cde \x1a"},
      {"version 6 stories after the main text",
       [] {
         std::string main = Fib(0xA5DC, 0, 5, 0x34) + "main\x0d" "foot\x0d" "box\x0d";
         Put32(main, 0x38, 5);  // footnotes
         Put32(main, 0x4C, 4);  // text boxes
         return test::MakeCompoundFile({{"WordDocument", main}});
       }(),
       0, "main\x0e" "foot\x0e" "box\x0e\x1a"},
      {"Word 95 identifier 0xA699", test::MakeCompoundFile({{"WordDocument", Fib(0xA699, 0, 6, 0x34) + "ninety"}}), 0,
       "ninety\x1a"},
      {"version 6 double-byte", test::MakeCompoundFile({{"WordDocument", Fib(0x8098, 0, 3, 0x34) + Wide(u"a\x8140\x0d")}}),
       0, "a\x81\x40\x0e\x1a"},
      {"text length beyond the stream", test::MakeCompoundFile({{"WordDocument", Fib(0xA5DC, 0, 100000, 0x34) + "short"}}),
       0, "short\x1a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    int16_t result = -1;
    const std::string text = ReadDocument(test::InputFixture("w.doc", row.file), 25, &result);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(test::ShowBytes(text), test::ShowBytes(row.text));
  }
}

TEST(WinwordReaderTest, Version2PlainFileMarksItsPages) {
  test::PropertySwitches off(false, false);
  std::string file = Fib(0xA5DB, 0, 30, 0x34) + "first page text second page third page";
  // Page descriptors at 0x100: a first position, then pages at 10 and 20.
  Put32(file, 0x82, 0x100);
  Put16(file, 0x86, 46);
  Put32(file, 0x100 + 4, 10);
  Put32(file, 0x100 + 8, 20);
  const std::string text = ReadDocument(test::InputFixture("v2.doc", file), 25);
  EXPECT_EQ(test::ShowBytes(text), test::ShowBytes("first pag\x0c text sec\x0cnd page th\x1a"));
}

}  // namespace
}  // namespace kelm
