/*
 * Feeds small documents built in memory to the WordPerfect 6 reader and compares the codes it
 * yields with an expected string, in which a number in braces stands for a code that is not
 * printed as a character. The tables go through a shared row runner; the page, summary and
 * checkpoint tests open a document themselves, read it to the end and close it. Reader state is
 * shared through Rdr(), so those tests set the format and options before each first open. Packets
 * are named by number, counted from 1 in the order in which a test lists them.
 */
#include "engine/input/readers/wordproc/wordperfect6_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/input/memory_image.h"
#include "tests/support/office_fixture.h"
#include "tests/support/wp_fixture.h"

namespace kelm {
namespace {

using test::Bytes;
using test::U16;
using test::U32;
using test::Wp6;
using test::Wp6Group;
using test::Wp6Names;
using test::Wp6Shows;
using test::Wp6Text;
using test::WpRow;
using namespace std::string_literals;

// 16-bit characters of `s` and the 0 word.
std::string Wide(const std::string& s) {
  std::string w;
  // The cast to uint8_t comes first so that a byte above 0x7F is not sign-extended where char is
  // signed. An empty string still yields its closing 0 word.
  for (char c : s) w += U16(static_cast<uint8_t>(c));
  return w + U16(0);
}
// A summary field record: length, tag, a word not used, name, value.
std::string Field(int tag, const std::string& name, const std::string& value, const std::string& rest = "") {
  const std::string body = Wide(name) + Wide(value) + rest;
  // The length covers the whole record, its own three words included. Tag 5 with no name and the
  // value "Ann" has a body of 2 + 8 bytes, so the length is 16.
  return U16(static_cast<int>(body.size()) + 6) + U16(tag) + U16(0) + body;
}

TEST(WordPerfect6ReaderTest, TextCodes) {
  // The table starts at byte 0x80, hence the subtraction. The expected byte is looked up because
  // the box set yields OEM bytes converted through this same table.
  const char oem_box = static_cast<char>(Chr_Oem_To_Ansi_Table()[0xB0 - 0x80]);
  // Code 0xC7 is a page break (12) in the document text but a blank inside a packet, so this note
  // reads "see page".
  const std::vector<test::Wp6Packet> note = {{8, Wp6Text("see\xc7page")}};
  // Literals are split after a hex escape because a following letter such as "b" would be taken as
  // one more hex digit. The s suffix applies to the whole joined literal and keeps its 0 byte,
  // where a plain literal would be cut. A fifth value is the line width: a soft return turns from
  // blank to line end between 80 and 81. In the row with the packet length of 60000, reading runs
  // on from "xy" into the document text, and the group met there is not shown again.
  const WpRow rows[] = {
      {"single-byte characters, 0x20 is not a blank", 6, Wp6({}, "a\x20" "b\x01" "c\x1f" "d"),
       "a\xdf" "b\xe5" "c\xf9" "d{26}"},
      {"one-byte codes", 6,
       Wp6({}, "a\x80" "b\x81" "c\x8e" "d\x84" "e\x87" "f\x89" "g\xcb" "h\xcc" "i\x86" "j\x88" "k\xc7" "l\xca" "m\xcd" "n\x85\x82\x00"s "o"),
       "a b c d-e{14}f{14}g{14}h{14}i{13}j{13}k{12}l{12}m{12}no{26}"},
      {"soft return at width 80 is a blank", 6, Wp6({}, "a\xcf" "b"), "a b{26}", 80},
      {"soft return at width 81 is a line end", 6, Wp6({}, "a\xcf" "b"), "a{13}b{26}", 81},
      {"end-of-line groups", 6,
       Wp6({}, "a" + Wp6Group(0xD0, 4, "") + "b" + Wp6Group(0xD0, 1, "xy") + "c" + Wp6Group(0xD0, 3, "") + "d" +
                   Wp6Group(0xD0, 26, "") + "e" + Wp6Group(0xD0, 40, "") + "f"),
       "a{14}b c{12}d{8}ef{26}"},
      {"tabs and indents", 6,
       Wp6({}, "a" + Wp6Group(0xE0, 0, "") + "b" + Wp6Group(0xE0, 0x21, "") + "c" + Wp6Group(0xE0, 1, "") + "d"),
       "a b{8}c{9}d{26}"},
      {"attributes", 6,
       Wp6({}, "a" + Bytes({0xF2, 12, 0xF2}) + "b" + Bytes({0xF3, 12, 0xF3}) + Bytes({0xF2, 8, 0xF2}) +
                   Bytes({0xF2, 14, 0xF2}) + Bytes({0xF2, 1, 0xF2}) + "c"),
       "a{3}b{2}{4}{5}c{26}"},
      {"extended characters", 6,
       Wp6({}, "a" + Bytes({0xF0, 27, 1, 0xF0}) + Bytes({0xF0, 'Q', 0, 0xF0}) + Bytes({0xF0, 0, 3, 0xF0}) +
                   Bytes({0xF0, 5, 4, 0xF0}) + Bytes({0xF0, 1, 9, 0xF0}) + Bytes({0xF0, 90, 1, 0xF0}) + "b"),
       "a\xe1Q" + std::string(1, oem_box) + "{20}b{26}"},
      {"hidden text yields nothing", 6,
       Wp6({}, "a" + Bytes({0xF1, 0, 0, 0, 0xF1}) + "hidden\x87" + Bytes({0xF1, 1, 0, 0, 0xF1}) + "b"), "ab{26}"},
      {"code 0xFF is two bytes long", 6, Wp6({}, "a\xff\x01" "bc"), "abc{26}"},
      {"footnote in brackets, page break a blank", 6, Wp6(note, "a" + Wp6Shows(0xD7, 0, 1) + "b"),
       "a[see page]b{26}"},
      {"header and end-of-page packets", 6,
       Wp6(note, Wp6Shows(0xD6, 3, 1) + Wp6Group(0xD4, 29, Bytes({0, 1}) + U16(1)) + "b"),
       "[see page][see page]b{26}"},
      {"group 0xDF shows after its flag byte", 6,
       Wp6(note, "a" + Wp6Group(0xDF, 0, Bytes({2, 0, 1}) + U16(1)) + Wp6Group(0xDF, 0, Bytes({1, 0, 1}) + U16(1)) + "b"),
       "a[see page]b{26}"},
      {"footnote inside a shown header is not shown", 6,
       Wp6({{8, Wp6Text("H" + Wp6Shows(0xD7, 0, 2) + "T")}, {8, Wp6Text("fn")}}, Wp6Shows(0xD6, 0, 1) + "b"),
       "[HT]b{26}"},
      {"packet that names another", 6, Wp6({{0x1B, Wp6Names(2)}, {8, Wp6Text("via")}}, "a" + Wp6Shows(0xD7, 0, 1) + "b"),
       "a[via]b{26}"},
      {"packet that names itself", 6, Wp6({{0x1B, Wp6Names(1)}}, "a" + Wp6Shows(0xD7, 0, 1) + "b"), "ab{26}"},
      {"packets that name each other", 6, Wp6({{0x1B, Wp6Names(2)}, {0x1B, Wp6Names(1)}}, "a" + Wp6Shows(0xD7, 0, 1) + "b"),
       "ab{26}"},
      {"packet of another type shows nothing", 6, Wp6({{5, Wp6Text("no")}}, "a" + Wp6Shows(0xD7, 0, 1) + "b"),
       "ab{26}"},
      {"packet number past the file", 6, Wp6({}, "a" + Wp6Shows(0xD7, 0, 4000) + "b"), "ab{26}"},
      {"text packet longer than the file", 6,
       Wp6({{8, U16(0) + U32(8) + U16(60000) + "xy"}}, "a" + Wp6Shows(0xD7, 0, 1) + "b"), "a[xyab{26}"},
      {"text packet past the end of the file", 6,
       Wp6({{8, U16(0) + U32(5000) + U16(30)}}, "a" + Wp6Shows(0xD7, 0, 1) + "b"), "a[{26}"},
      {"groups not shown are skipped", 6, Wp6(note, "a" + Wp6Group(0xD7, 1, Bytes({0, 1}) + U16(1)) + "b"), "ab{26}"},
      {"group length shorter than its head", 6, Wp6(note, "a" + Bytes({0xD7, 0, 0, 0, 0, 1}) + U16(1) + "b"),
       "a[see page]b{26}"},
      {"truncated group", 6, Wp6({}, "a" + Bytes({0xD0, 4})), "a{26}"},
      {"truncated fixed code", 6, Wp6({}, "a" + Bytes({0xF0, 27})), "a{26}"},
      {"encrypted", 6, Wp6({}, "a").replace(12, 2, U16(7)), "(open 2)"},
  };
  // The rows with packets that name themselves or each other expect "ab{26}": a chain that never
  // reaches text must end, and without leaving an opening bracket.
  test::ExpectRows(rows, std::size(rows));
}

TEST(WordPerfect6ReaderTest, PageNumberGroupSetsThePage) {
  // Format 6 covers WordPerfect 5 as well; the major version in the prefix hands the document to
  // this reader.
  Rdr().Format = 6;
  Rdr().Options = 0;
  // The page word follows five leading bytes. Its top bit is not part of the number, so 0x8009
  // must come out as 9.
  ASSERT_EQ(Line_Open_Document(test::InputFixture("p.wpd", Wp6({}, "a" + Wp6Group(0xD8, 2, std::string(5, 'x') + U16(0x8009) + "zzz") + "b"))), 0);
  // Opening has already read the first character.
  EXPECT_EQ(test::ShowBytes(std::string(1, static_cast<char>(Rdr().CurrentChar))), "a");
  // The page number changes only when reading passes the group, so the document is read through
  // before the check.
  test::ReadCodes();
  EXPECT_EQ(Rdr().PageNumber, 9);
  Line_Close_Document();
}

// One document with its two separate results: the codes read and the title taken. Each switch must
// affect only its own result.
struct SummaryRow {
  const char* label;
  bool properties, titles;
  std::string summary;  // the summary packet's data
  std::string expect;
  std::string title;
};

TEST(WordPerfect6ReaderTest, DocumentSummary) {
  // Tags 17 and 5 carry no name, so their labels must come from the reader, while 101 and 46 bring
  // their own. Tag 3 and the empty value of tag 26 must give no paragraph. The "pad" bytes count
  // in the record's length (6 + 12 + 14 + 3 = 35) but are not shown.
  const std::string fields = Field(17, "", "My report") + Field(3, "", "not named") + Field(5, "", "Ann") +
                             Field(101, "Dept", "Sales") + Field(26, "", "") + Field(46, "Topic", "Budget", "pad");
  // Control characters in a value must become blanks, since 0x1A would read as the end code 26 and
  // 0x0E as the paragraph code 14. A length of 8 leaves 2 bytes after the head, too few for "long
  // name"; a length of 0 would never move on to another record. Both end the summary, so "Bob" is
  // not reached.
  const SummaryRow rows[] = {
      {"fields as paragraphs in packet order", true, false, fields,
       "Title: My report{14}Author: Ann{14}Dept: Sales{14}Topic: Budget{14}Text{26}", ""},
      {"titles only: no summary text", false, true, fields, "Text{26}", "My report"},
      {"both", true, true, Field(17, "", "T"), "Title: T{14}Text{26}", "T"},
      {"control characters are blanks", true, false, Field(1, "", "a\x1a" "b\x0e" "c"), "Abstract: a b c{14}Text{26}", ""},
      {"a record shorter than what it holds ends the summary", true, false,
       Field(5, "", "Ann") + U16(8) + U16(1) + U16(0) + Wide("long name") + Wide("value") + Field(48, "", "Bob"),
       "Author: Ann{14}Text{26}", ""},
      {"a record shorter than its head ends the summary", true, false,
       Field(5, "", "Ann") + U16(0) + U16(5) + U16(0) + Field(48, "", "Bob"), "Author: Ann{14}Text{26}", ""},
      {"a long title is cut", false, true, Field(17, "", std::string(200, 't')), "Text{26}", std::string(150, 't')},
  };
  for (const SummaryRow& row : rows) {
    test::PropertySwitches on(row.properties, row.titles);
    Rdr().Format = 6;
    Rdr().Options = 0;
    // The third row leaves the title "T" and the fourth expects none, so the title is emptied here
    // and not left to the open step.
    Rdr().DocumentTitle.clear();
    // The summary is the second packet, so it has to be found by its type 0x12 and not by its
    // place. No group names the first packet, so its "x" must not appear.
    const std::string doc = Wp6({{8, Wp6Text("x")}, {0x12, row.summary}}, "Text");
    ASSERT_EQ(Line_Open_Document(test::InputFixture("s.wpd", doc)), 0) << row.label;
    std::string codes;
    for (int c : test::ReadCodes()) codes += static_cast<char>(c);
    EXPECT_EQ(test::ShowBytes(codes), row.expect) << row.label;
    EXPECT_EQ(Rdr().DocumentTitle.str(), row.title) << row.label;
    Line_Close_Document();
  }
}

TEST(WordPerfect6ReaderTest, EmptyIndexAreaStartsWithTheText) {
  // Both switches are on, so the reader does look for a summary and has to manage without one.
  test::PropertySwitches on(true, true);
  const WpRow rows[] = {
      {"no entries", 6, Wp6({}, "Text"), "Text{26}"},
      {"index area past the file", 6, Wp6({}, "Text").replace(14, 2, U16(9000)), "Text{26}"},
  };
  test::ExpectRows(rows, std::size(rows));
}

TEST(WordPerfect6ReaderTest, CheckpointsInSummaryAndPacketsResume) {
  test::PropertySwitches on(true, false);
  // Puts checkpoints in each kind of place: in the summary, in the text, in a shown packet and
  // around hidden text.
  const std::string doc = Wp6({{0x12, Field(5, "", "Ann") + Field(17, "", "Tt")}, {8, Wp6Text("note")}},
                              "ab" + Wp6Shows(0xD7, 0, 2) + "cd" + Bytes({0xF1, 0, 0, 0, 0xF1}) + "h" +
                                  Bytes({0xF1, 1, 0, 0, 0xF1}) + "e");
  Rdr().Format = 6;
  Rdr().Options = 0;
  ASSERT_EQ(Line_Open_Document(test::InputFixture("c.wpd", doc)), 0);
  std::vector<TDocTag> tags;
  // Returns the whole run of codes; tags[i] belongs to the code at index i, which the second half
  // relies on.
  const std::string all = test::ExpectCheckpointsResume("summary and packets", 1, tags);
  EXPECT_EQ(test::ShowBytes(all), "Author: Ann{14}Title: Tt{14}ab[note]cde{26}");
  Line_Close_Document();
  // Opened anew at a checkpoint inside the summary, the summary is built again.
  ASSERT_EQ(Line_Open_Document(test::InputFixture("c.wpd", doc)), 0);
  // Drops the summary text built by this open, so the restore cannot lean on it.
  MemImage_Clear(Rdr().image);
  // Five codes, "Autho", lie before this checkpoint, so reading must go on with "r: Ann".
  Line_Restore_Checkpoint(tags[5]);
  std::string again;
  for (int c : test::ReadCodes()) again += static_cast<char>(c);
  EXPECT_EQ(test::ShowBytes(again), test::ShowBytes(all.substr(5)));
  Line_Close_Document();
}

}  // namespace
}  // namespace kelm

namespace kelm {
namespace {

TEST(WordPerfect6ReaderTest, EndInsideAPacketStaysTheEnd) {
  // The packet's head is a word, a 32-bit offset of the text and its 16-bit length. Offset 5000
  // lies past the file and the length is only 2: a reader that merely counted bytes would leave
  // the packet after two failed reads and go on to "b" after it had reported the end.
  const std::string doc =
      test::Wp6({{8, test::U16(0) + test::U32(5000) + test::U16(2)}}, "a" + test::Wp6Shows(0xD7, 0, 1) + "b");
  EXPECT_TRUE(test::ReaderEnds(6, doc));
}

}  // namespace
}  // namespace kelm
