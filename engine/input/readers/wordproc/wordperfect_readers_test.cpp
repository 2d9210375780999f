/*
 * Checks the character-set maps by direct calls, then runs WordPerfect 5 (format 6) and
 * WordPerfect 4.2 (format 10) documents through opening and reading and compares the codes.
 * Helpers build the prefix, the groups and the extended characters byte by byte, so their lengths
 * must agree with the counts the reader keeps while it shows a group.
 */
#include "engine/input/readers/wordproc/wordperfect_readers.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/input/readers/wordproc/wordperfect_charsets.h"
#include "tests/support/wp_fixture.h"

namespace kelm {
namespace {

using test::Bytes;
using test::U16;
using test::U32;
using test::WpRow;

// A WordPerfect 5 document: the 16-byte prefix, then `text` at `at`.
std::string Wp5(const std::string& text, uint32_t at = 16, int major = 0, int key = 0) {
  // The prefix takes 16 bytes: signature, text pointer at 4, product and file type at 8 and 9,
  // major version at 10, key at 12 and one spare word. `at` must therefore be at least 16.
  std::string s = "\xFFWPC" + U32(at) + Bytes({1, 10, major, 0}) + U16(key) + U16(0);
  // The gap is filled with the letter "A", so reading that starts before the document area shows
  // up in the result.
  return test::Pad(s, at, '\x41') + text;
}

// A variable-length group: code, subfunction, length, payload, length,
// subfunction, code.
std::string Group(int code, int f, const std::string& payload) {
  // The length counts the payload and the four closing bytes, not the head. An endnote with 7
  // leading bytes and "end" has length 14, and the reader's bracket count is 14 - 10 = 4: three
  // letters and the first closing byte, after which the last 3 bytes are skipped and "]" is given.
  const int length = static_cast<int>(payload.size()) + 4;
  return Bytes({code, f}) + U16(length) + payload + U16(length) + Bytes({f, code});
}

// The index comes before the set in the file, the reverse of the argument order of
// Wpf_Map_Extended.
std::string Ext(int set, int index) { return Bytes({0xC0, index, set, 0xC0}); }

TEST(WordPerfectReadersTest, CharacterSetMaps) {
  EXPECT_EQ(Wpf_Map_Extended(1, 27, false), 0xE1);
  EXPECT_EQ(Wpf_Map_Extended(1, 85, false), 0xFD);
  // Index 85 is the last of set 1.
  EXPECT_EQ(Wpf_Map_Extended(1, 86, false), -1);
  EXPECT_EQ(Wpf_Map_Extended(4, 6, false), 0x15);
  // The same index is mapped for version 6 only, so the flag matters at the low end of the range
  // as well.
  EXPECT_EQ(Wpf_Map_Extended(4, 5, false), -1);
  EXPECT_EQ(Wpf_Map_Extended(4, 5, true), 0x14);
  EXPECT_EQ(Wpf_Map_Extended(4, 22, false), -1);
  EXPECT_EQ(Wpf_Map_Extended(4, 37, true), 0xF8);
  EXPECT_EQ(Wpf_Map_Extended(3, 47, false), 0xD8);
  // 0 and -1 differ for the WordPerfect 5 reader: 0 yields nothing in the text, while -1 becomes a
  // blank.
  EXPECT_EQ(Wpf_Map_Extended(6, 21, false), 0);
  EXPECT_EQ(Wpf_Map_Extended(8, 50, true), 0xEA);
  EXPECT_EQ(Wpf_Map_Extended(8, 51, true), -1);
  EXPECT_EQ(Wpf_Map_Extended(2, 0, true), -1);
  EXPECT_EQ(Wpf_Map_Extended(0, 0x41, false), 0x41);
}

TEST(WordPerfectReadersTest, WordPerfect5) {
  // The fourth byte announces one 16-bit entry, so 2 + 11 = 13 bytes are skipped before the text.
  // The length is 29 and the bracket count 29 - 2 - 18 = 9, eight text bytes and one closing byte.
  // The page break inside comes out as 13, not 12.
  const std::string footnote = Group(0xD6, 0, Bytes({0, 1, 0, 1}) + std::string(13, '\x07') + "see\x0bpage");
  const std::string box = Group(0xDA, 1, std::string(115, 'x') + U16(3) + "zzz" + "cap");
  // Length 142 less 2 + 117 leaves 23, and less 3 + 13 leaves a trailer of 7. After "Fig" the
  // count runs out on the "t"; "ail" and the four closing bytes are the 7 skipped. A trailer other
  // than 3 gives no closing bracket.
  const std::string caption =
      Group(0xDA, 4, std::string(115, 'x') + U16(2) + "zz" + std::string(10, 'y') + U16(3) + "Fig" + "tail");
  // In the nested case the inner header's bytes count down the outer group too, so "y" and the "]"
  // still fall in place.
  const WpRow rows[] = {
      {"text starts at the document area", 6, Wp5("Hi", 1100), "Hi{26}"},
      {"hard returns and page breaks", 6, Wp5("a\x0a" "b\x99" "c\x0c" "d\x8c" "e\x91" "f\x0b" "g"),
       "a{14}b{14}c{12}d{12}e{12}f{12}g{26}"},
      {"soft return at width 80 is a blank", 6, Wp5("a\x0d" "b"), "a b{26}", 80},
      {"soft return at width 81 is a line end", 6, Wp5("a\x0d" "b"), "a{13}b{26}", 81},
      {"soft return in wide lines is a line end", 6, Wp5("a\x0d" "b"), "a{13}b{26}", 0, kOptWideLines},
      {"hyphens and hard spaces", 6, Wp5("a\xa9" "b\xaa" "c\xab" "d\xa0" "e\x93" "f"), "a-b-c-d e f{26}"},
      {"other bytes below 0xC0 give nothing", 6, Wp5("a\x01\x7f\x80\xbf" "b"), "ab{26}"},
      {"extended characters", 6,
       Wp5("a" + Ext(1, 27) + Ext(4, 6) + Ext(4, 5) + Ext(0, 'Q') + Ext(6, 21) + Ext(9, 1) + "b"),
       "a\xe1{21} Q b{26}"},
      {"tab, indent and attributes", 6,
       Wp5("a" + Bytes({0xC1, 0}) + std::string(7, 'x') + "b" + Bytes({0xC2}) + std::string(10, 'x') + "c" +
           Bytes({0xC3, 12, 12}) + "d" + Bytes({0xC4, 12, 12}) + Bytes({0xC3, 8, 8}) + Bytes({0xC3, 14, 14}) +
           Bytes({0xC3, 1, 1}) + "e"),
       "a{9}b{8}c{3}d{2}{4}{5}{2}e{26}"},
      {"fixed-length codes are skipped", 6,
       Wp5("a" + Bytes({0xC5, 1, 2, 3, 4}) + "b" + Bytes({0xC6, 1, 2, 3, 4, 5}) + "c" + Bytes({0xC7, 1, 2, 3, 4, 5, 6}) +
           "d" + Bytes({0xC8, 'x', 'y', 0xC8}) + "e"),
       "abcde{26}"},
      {"footnote in brackets, page break a line end", 6, Wp5("a" + footnote + "b"), "a[see{13}page]b{26}"},
      {"endnote", 6, Wp5("a" + Group(0xD6, 1, std::string(7, 'n') + "end") + "b"), "a[end]b{26}"},
      {"header", 6, Wp5(Group(0xD5, 0, std::string(18, 'h') + "Head") + "b"), "[Head]b{26}"},
      {"group 0xD9 subfunction 2", 6, Wp5(Group(0xD9, 2, "xyz" + std::string("nine")) + "b"), "[nine]b{26}"},
      {"box", 6, Wp5(box + "b"), "[cap]b{26}"},
      {"box caption without brackets", 6, Wp5(caption + "b"), "Figb{26}"},
      {"box of subfunction 4 without caption", 6,
       Wp5(Group(0xDA, 4, std::string(115, 'x') + U16(0) + "gone") + "b"), "b{26}"},
      {"groups not shown", 6, Wp5("a" + Group(0xD0, 1, "skipped") + "b" + Group(0xD9, 1, "no") + "c"), "abc{26}"},
      {"table codes", 6, Wp5("a" + Group(0xDC, 1, "x") + "b" + Group(0xDC, 0, "") + "c" + Group(0xDC, 2, "") + "d"),
       "a{14}b{13}c d{26}"},
      {"a group inside a shown group is not shown", 6,
       Wp5(Group(0xD6, 1, std::string(7, 'n') + "x" + Group(0xD5, 0, std::string(18, 'h') + "in") + "y") + "b"),
       "[xy]b{26}"},
      {"truncated group ends", 6, Wp5("a" + Bytes({0xD6, 0, 0xFF, 0x7F, 1})), "a[{26}"},
      {"truncated extended character", 6, Wp5("a" + Bytes({0xC0, 1})), "a {26}"},
      {"encrypted", 6, Wp5("a", 16, 0, 0x1234), "(open 2)"},
      {"not WordPerfect", 6, "plain text", "(open 2)"},
      {"WordPerfect 6 has its own reader", 6, Wp5("a", 16, 2), "a{26}"},
      {"WordPerfect 4.2", 10,
       "a\x0a" "b\x8c" "c\t\x0c\x0d\xa9\xab\x9d" "B\x9c\x94" "I\x95\x99\xbc\xbd\x01\x80" "d",
       "a{14}b{14}c{9}{12}{13}--{3}B{2}{4}I{2}  d{26}"},
      {"WordPerfect 4.2 codes", 10,
       "a" + Bytes({0xC0, 1, 2, 3, 4, 0xC0}) + "b" + Bytes({0xC9}) + std::string(41, 'x') + "c" +
           Bytes({0xE1, 'Q', 0}) + Bytes({0xE1, 3, 0}) + Bytes({0xD1, 0xD1, 'x', 'y', 0xD1}) + "d",
       "a b cQ  d{26}"},
      {"WordPerfect 4.2 open code runs to the end", 10, "a" + Bytes({0xD5, 0, 'x'}), "a {26}"},
      {"WordPerfect 4.2 file with a WordPerfect 5 prefix", 10, Wp5("five", 40), "five{26}"},
  };
  // The 4.2 rows depend on exact sizes: code 0xC9 is 42 bytes long, itself and 41 more. After an
  // opening 0xD1 the next byte is taken unseen, so the second 0xD1 does not close the run and the
  // third does.
  test::ExpectRows(rows, std::size(rows));
}

TEST(WordPerfectReadersTest, PageNumberGroupSetsThePage) {
  // The reader skips one word, masks 0x8007 to 7 and then skips length - 4 = 4 bytes, which are
  // the group's closing bytes.
  const std::string page = Group(0xD3, 4, U16(0) + U16(0x8007));
  Rdr().Format = 6;
  // Options live in the shared reader state, so they are reset here and not inherited from an
  // earlier test.
  Rdr().Options = 0;
  ASSERT_EQ(Line_Open_Document(test::InputFixture("p.wp", Wp5("a" + page + "b"))), 0);
  test::ReadCodes();
  EXPECT_EQ(Rdr().PageNumber, 7);
  Line_Close_Document();
}

}  // namespace
}  // namespace kelm
