/*
 * Checks the workbook converter on two roads: hand-built BIFF records go straight into
 * Exc_Convert_Bytes, and whole compound files are read as format 52 through ReadDocument. The
 * direct road gives the bare text, the document road ends it with \x1a. Each built stream starts
 * with a BOF record, because its version settles whether the strings after it carry an option
 * byte.
 */
#include "engine/input/readers/office/excel_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cfb_writer.h"
#include "tests/support/office_fixture.h"

namespace kelm {
namespace {

using test::Le16;
using test::Le32;
using test::ReadDocument;
using test::ShowBytes;
using test::Words;

// The length field is taken from the body, so it fits as long as the body stays below 65536 bytes;
// a record with a false length has to be put together by hand.
std::string Rec(uint16_t type, const std::string& body) {
  return Le16(type) + Le16(static_cast<uint16_t>(body.size())) + body;
}
// The converter looks only at the version, the first two bytes of the data; the rest fills the
// record up to 16 bytes.
std::string Bof(uint16_t version) { return Rec(2057, Le16(version) + Le16(5) + std::string(12, '\0')); }
const std::string kCell(6, '\0');  // row, column, format
// Built by count, since a plain "\0" literal would convert to an empty string.
const std::string kNul(1, '\0');  // an option byte of 8-bit characters
// Never shortens: "abc" gets 17 blanks, a text of 20 bytes or more stays as it is.
std::string Pad(std::string s) {
  s.resize(std::max<size_t>(s.size(), 20), ' ');
  return s;
}

// The words of a gnumeric extraction that are cell text (numbers are not
// text records).
std::vector<std::string> TextWords(const std::string& csv) {
  std::string s = csv;
  for (char& c : s)
    if (c == ',' || c == '\n' || c == '"') c = ' ';
  std::vector<std::string> out;
  // Only words made of digits alone are dropped; one like "1.5" would stay because of its point.
  for (const std::string& w : Words(s))
    if (w.find_first_not_of("0123456789") != std::string::npos) out.push_back(w);
  return out;
}

TEST(ExcelReaderTest, WorkbooksOfLibreOfficeAndGnumericGiveTheirCells) {
  const std::vector<std::string> cells = TextWords(test::ExtractedText("book.txt"));
  {
    // Excel 97: the cells come from the shared strings; the header and
    // footer (16-bit counts) are taken as well.
    const std::string text = ReadDocument(test::OfficeFixture("book97.xls"), 52);
    EXPECT_TRUE(test::InOrder(cells, Words(text))) << ShowBytes(text);
    // Shared strings are not padded, and each is followed by its paragraph end.
    EXPECT_NE(text.find("Item\x0ePlace\x0e" "Count\x0epilings\x0enorth quay\x0e"), std::string::npos);
    EXPECT_NE(text.find("&C&\"DejaVu Serif,Book\"&12Page &P\x0e"), std::string::npos);
  }
  {
    // Excel 95: label cells, each a paragraph padded to 20; the sheet name.
    const std::string text = ReadDocument(test::OfficeFixture("book95.xls"), 52);
    EXPECT_TRUE(test::InOrder(cells, Words(text))) << ShowBytes(text);
    // Nine characters, just over the limit: sheet names of up to 8 are left out.
    EXPECT_NE(text.find("cells.csv\x0e"), std::string::npos);
    EXPECT_NE(text.find("\x0e" + Pad("Item") + "\x0e" + Pad("Place")), std::string::npos);
  }
}

TEST(ExcelReaderTest, RecordTable) {
  // Versions on either side of the option byte's limit: from 0x600 on each string has one.
  const std::string biff8 = Bof(0x600), biff5 = Bof(0x500);
  // In the split string the count is 6: "abc" is read as 8-bit, then the continue record's own
  // option byte 1 switches the other three characters to 16-bit. In the rich and extended one,
  // option \x0c announces a run count (1) and an extra size (3), so 4 * 1 + 3 = 7 bytes are
  // skipped after "hi". Where another record cuts a string, what was read so far is kept and
  // reading resumes at the record after the intruder. An excessive string count or record length
  // ends at the end of the stream.
  struct Row {
    const char* label;
    std::string stream;
    std::string text;
  } rows[] = {
      {"a three-character label", biff5 + Rec(516, kCell + Le16(3) + "abc"), "\x0e" "abc" + std::string(17, ' ')},
      {"a label with its option byte, 16-bit", biff8 + Rec(516, kCell + Le16(2) + "\x01" + test::Utf16(u"\u00e9\u20ac")),
       "\x0e" + Pad("\xe9\x80")},
      {"string result", biff5 + Rec(519, Le16(4) + "four"), Pad("four") + "\x0e"},
      {"rich string: its runs are skipped", biff5 + Rec(214, kCell + Le16(2) + "ab" + "\x01" + "xy") + Rec(519, Le16(1) + "c"),
       "\x0e" + Pad("ab") + Pad("c") + "\x0e"},
      {"sheet names longer than 8", biff8 + Rec(133, std::string(6, '\0') + "\x08" + kNul + "eightchr") +
                                        Rec(133, std::string(6, '\0') + "\x09" + kNul + "ninechars"),
       "ninechars\x0e"},
      {"headers longer than 7", biff5 + Rec(20, "\x07" "seven77") + Rec(21, "\x08" "eight888"), "eight888\x0e"},
      {"an empty header: the record after it is read", biff5 + Rec(20, "") + Rec(516, kCell + Le16(4) + "kept"),
       "\x0e" + Pad("kept")},
      {"chart series text", biff5 + Rec(4109, Le16(0) + "\x06" "series"), "series\x0e"},
      {"shared strings", biff8 + Rec(252, Le32(2) + Le32(2) + Le16(3) + kNul + "one" + Le16(3) + kNul + "two"),
       "one\x0etwo\x0e"},
      {"a string split over a continue record, 8-bit then 16-bit",
       biff8 + Rec(252, Le32(1) + Le32(1) + Le16(6) + kNul + "abc") + Rec(60, "\x01" + test::Utf16(u"d\u00e9f")),
       "abcd\xe9" "f\x0e"},
      {"a continuation that is no continue record: cut, the record skipped whole",
       biff8 + Rec(252, Le32(2) + Le32(2) + Le16(6) + kNul + "abc") + Rec(516, kCell + Le16(4) + kNul + "lost") +
           Rec(519, Le16(4) + kNul + "next"),
       "abc\x0e" + Pad("next") + "\x0e"},
      {"rich and extended shared string", biff8 + Rec(252, Le32(1) + Le32(1) + Le16(2) + "\x0c" + Le16(1) + Le32(3) +
                                                            "hi" + Le32(0) + "ext") + Rec(519, Le16(1) + kNul + "z"),
       "hi\x0e" + Pad("z") + "\x0e"},
      {"shared-string count beyond the data", biff8 + Rec(252, Le32(0) + Le32(0xFFFFFFFF) + Le16(1) + kNul + "q"), "q\x0e"},
      {"record length beyond the stream", biff5 + Le16(516) + Le16(400) + kCell + Le16(300) + "cut", "\x0e" + Pad("cut")},
      {"other records skipped", biff5 + Rec(66, Le16(1252)) + Rec(253, std::string(10, '\0')) + Rec(60, "stray"), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ShowBytes(Exc_Convert_Bytes(row.stream)), ShowBytes(row.text));
  }
}

TEST(ExcelReaderTest, TheDispatcherReadsTheWorkbookStream) {
  const std::string stream = Bof(0x500) + Rec(516, kCell + Le16(4) + "cell");
  for (const char* name : {"WorkBook", "Workbook", "Book"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ShowBytes(ReadDocument(test::InputFixture("b.xls", test::MakeCompoundFile({{name, stream}})), 52)),
              ShowBytes("\x0e" + Pad("cell") + "\x1a"));
  }
  int16_t result = -1;
  // The records are the same good ones, so only the stream's name can make the open fail.
  ReadDocument(test::InputFixture("none.xls", test::MakeCompoundFile({{"Other", stream}})), 52, &result);
  EXPECT_EQ(result, 1) << "a compound file without a workbook stream";
}

}  // namespace
}  // namespace kelm
