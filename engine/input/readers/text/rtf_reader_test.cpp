/*
 * Checks the RTF reader by writing small documents to fixture files, opening them as format 20 and
 * comparing every code read back, up to the closing 26. The larger tables hold one document per
 * row, so a failure names its row. One test switches the engine's code page and language between
 * rows, and therefore has global settings to put back at its end. The rest cover the test of the
 * file's head, the return to the first byte after it, reading on from a saved position, and a
 * whole document written by LibreOffice.
 */
#include "engine/input/readers/text/rtf_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/code_pages/language.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/instance_state.h"
#include "tests/support/office_fixture.h"

namespace kelm {
namespace {

using test::ReadDocument;
using test::ShowBytes;
using test::Words;

// Format 20 selects the RTF reader. The open's result goes out through the pointer, which stays
// null where a test looks at the text alone. The fixture name is the same for each call, so a
// document has to be read completely before the next call.
std::string Read(const std::string& rtf, int16_t* result = nullptr) {
  return ReadDocument(test::InputFixture("r.rtf", rtf), 20, result);
}

// The document's codes after the open's first, without the 0s the line
// layer drops, through the 26.
TEST(RtfReaderTest, SnippetsGiveTheirCodes) {
  // The table starts at byte 0x80, so the index is the byte less 0x80: E9 is entry 105, and the
  // row for raw byte 82 uses entry 2. Looking the value up keeps the row right whatever OEM page
  // the table was built for.
  const uint8_t oem_e9 = Chr_Oem_To_Ansi_Table()[0xE9 - 0x80];
  // A body normally brings the } that closes the outer group; the rows about an early end leave it
  // out on purpose. The codes are split into adjacent literals where a hex escape is followed by a
  // letter from a to f or a digit, since "\x0eb" would be read as one escape.
  struct Row {
    const char* label;
    std::string body;  // after "{\rtf1 "
    std::string codes;
  } rows[] = {
      {"a paragraph word followed by another word", "one\\par\\pard two}", "one\x0etwo\x1a"},
      {"bold group then B0, the delimiting blanks consumed", "{\\b bold}\\b0 plain}", "\x03" "bold\x02plain\x1a"},
      {"italic, underline and plain", "\\i x\\i0 \\ul y\\ulnone z\\plain w}", "\x04x\x02\x05yz\x02w\x1a"},
      {"B with a parameter other than 0 is another word", "\\b1 x}", "x\x1a"},
      {"font table with nested groups", "{\\fonttbl{\\f0 Arial;}{\\f1 Times;}}text}", "text\x1a"},
      {"ignorable destination", "{\\*\\generator Writer {nested} more;}after}", "after\x1a"},
      {"colour and style tables, info, picture", "{\\colortbl;\\red0;}{\\stylesheet{\\s0 Normal;}}"
                                                 "{\\info{\\title T}}{\\pict 0a0b}x}", "x\x1a"},
      {"an escaped brace inside a skipped group does not end it", "{\\info{\\title a\\} b}}c}", "c\x1a"},
      {"bookmarks and index entries", "a{\\bkmkstart m}b{\\xe entry}c{\\tc toc}d}", "abcd\x1a"},
      {"line, tab, cell, row, page, section", "a\\line b\\tab c\\cell d\\row e\\page f\\sect g}",
       "a\x0d" "b\x09" "c\x09" "d\x0e" "e\x0c" "f\x0eg\x1a"},
      {"quotes and bullet", "\\lquote a\\rquote \\ldblquote b\\rdblquote \\bullet}", "'a'\"b\"\x95\x1a"},
      {"control symbols; an optional hyphen keeps the word whole", "a\\~b\\_c\\-d\\\\e\\{f\\}g\\:h}", "a b-cd\\e{f}g:h\x1a"},
      {"a parameter makes a word yield nothing", "\\fs24 big}", "big\x1a"},
      {"a negative parameter is part of the word", "\\li-360 x}", "x\x1a"},
      {"hex escape without ANSI is OEM", "\\'e9}", std::string(1, static_cast<char>(oem_e9)) + "\x1a"},
      {"hex escape after ANSI", "\\ansi\\'e9\\'C9}", "\xe9\xc9\x1a"},
      {"raw high byte after ANSI", "\\ansi \xe9}", "\xe9\x1a"},
      {"raw high byte without ANSI is OEM", "\x82}", std::string(1, static_cast<char>(Chr_Oem_To_Ansi_Table()[2])) + "\x1a"},
      {"ANSICPG names the document's code page", "\\ansicpg1252\\'e9}", "\xe9\x1a"},
      {"a Central European document", "\\ansi\\ansicpg1250 mo\\'f8e \\'9eena}", "more \x9e" "ena\x1a"},
      {"a font's character set wins over the document's code page",
       "\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset238 Arial CE;}}"
       "caf\\'e9 {\\f1 \\'8aest\\'e1 \\'f8}\\'e9}", "caf\xe9 \x8a" "est\xe1 r\xe9\x1a"},
      {"a Cyrillic font: letters the code page lacks become question marks",
       "\\ansi{\\fonttbl{\\f2\\fcharset204 Arial Cyr;}}{\\f2 \\'c4\\'e0}}", "??\x1a"},
      {"named punctuation", "a\\emdash b\\endash c\\bullet\\emspace d}", "a\x97" "b\x96" "c\x95 d\x1a"},
      {"an ignorable mark inside a body group is no destination", "{\\b x\\*\\foo y}z}", "\x03xyz\x1a"},
      {"a converted HTML document: its RTF-only parts left out, its tags breaks, its entities characters",
       "\\fromhtml1 {\\*\\htmltag64 <p class=x>}\\htmlrtf {\\b one\\par}\\htmlrtf0 two{\\*\\htmltag84 &nbsp;}"
       "\\htmlrtf \\'a0\\htmlrtf0 three{\\*\\htmltag84 &#233;}{\\*\\htmltag84 &amp;}{\\*\\htmltag116 <br>}"
       "{\\*\\htmltag84 <span>}four{\\*\\htmltag241 p \\{margin:0\\}}{\\*\\htmltag72 </td>}}",
       "\x0etwo three\xe9&\x0d" "four\x09\x1a"},
      {"binary data is skipped, braces and all", "a{\\pict\\bin4 }{}}}b}", "ab\x1a"},
      {"binary data outside a picture too", "a\\bin3 x}yb}", "ab\x1a"},
      {"line ends of the file are nothing", "a\r\nb\nc}", "abc\x1a"},
      {"a delimiter other than a blank is read again", "\\par;x}", "\x0e;x\x1a"},
      {"a minus that begins no parameter is the delimiter", "a\\line-b}", "a\x0d-b\x1a"},
      {"a backslash before a line end is a paragraph", "a\\\r\nb}", "a\x0e" "b\x1a"},
      {"a control symbol does not swallow the text after it", "a\\|word}", "aword\x1a"},
      {"a hex escape of a control byte is nothing", "a\\'1a\\'0cb}", "ab\x1a"},
      {"a control byte of the data is nothing, a tab stays", "a\x1a\x0c\x03" "b\tc}", "ab\x09" "c\x1a"},
      {"a broken hex escape", "\\'zq\\'4}", "zq\x1a"},
      {"a word longer than 80 characters is one word", "\\" + std::string(100, 'x') + " y}", "y\x1a"},
      {"the end inside a skipped group", "{\\fonttbl{\\f0 Arial;", "\x1a"},
      {"the end after a backslash", "a\\", "a\x1a"},
      {"the end in a hex escape", "a\\'e", "a\x1a"},
      {"the end in a control word", "a\\par", "a\x0e\x1a"},
      {"a Unicode character, its fallback skipped", "\\uc1\\u8364?x}", "\x80x\x1a"},
      {"a fallback of two and of none", "\\uc2\\u353\\'9a\\'9ax{\\uc0\\u382 y}}", "\x9ax\x9ey\x1a"},
      {"a negative Unicode value", "\\u-3913?}", "?\x1a"},
      {"a group end ends the fallback", "{\\uc3\\u233 a}b}", "\xe9" "b\x1a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Starts at -1, which no row expects, so a result that was never stored fails the check.
    int16_t result = -1;
    // The blank that ends the prefix is the delimiter of \rtf1 and is consumed with it, so the
    // first code compared comes from the body itself.
    const std::string text = Read("{\\rtf1 " + row.body, &result);
    EXPECT_EQ(result, 0);
    // The first code is the open's: the { and \rtf1 give nothing.
    EXPECT_EQ(ShowBytes(text), ShowBytes(row.codes));
  }
}

// Text lands in the engine's code page whatever the document's: the bytes of
// a code page (the two of a double-byte character converted together, a
// trail byte written as a plain character included), and \uN characters.
TEST(RtfReaderTest, TextLandsInTheEngineCodePage) {
  // The pair ansi and lang describes the engine, not the document. The Chinese and Japanese rows
  // keep 1252 as the ANSI page, and the language alone makes the engine's text double-byte. The
  // European rows are told apart by the ANSI page.
  struct Row {
    const char* label;
    int ansi;
    int16_t lang;
    std::string body;  // after "{\rtf1 "
    std::string codes;
  } rows[] = {
      {"Chinese bytes into a Chinese engine", 1252, kLangChinese,
       "\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0 \\'d6\\'d0\\'ce\\'c4 x}", "\xd6\xd0\xce\xc4 x\x1a"},
      {"Chinese bytes into a Japanese engine", 1252, kLangJapanese,
       "\\ansi\\ansicpg936 \\'d6\\'d0\\'ce\\'c4}", "\x92\x86\x95\xb6\x1a"},
      {"a Japanese trail byte written as a backslash", 1252, kLangJapanese,
       "\\ansi\\ansicpg932 \\'83\\\\\\'83\\'8a}", "\x83\x5c\x83\x8a\x1a"},
      {"a Cyrillic font into a Cyrillic engine", 1251, kLangEuropean,
       "\\ansi\\ansicpg1252{\\fonttbl{\\f2\\fcharset204 Arial Cyr;}}{\\f2 \\'c4\\'e0} caf\\'e9}",
       "\xc4\xe0 cafe\x1a"},
      {"Unicode characters into a Cyrillic engine", 1251, kLangEuropean, "\\uc1\\u1044?\\u1072?}", "\xc4\xe0\x1a"},
      {"Unicode characters into a Chinese engine", 1252, kLangChinese, "\\uc1\\u20013?\\u25991?}", "\xd6\xd0\xce\xc4\x1a"},
  };
  // The address of a local is handed over here, so it has to be withdrawn before the function
  // returns. The checks in the loop are EXPECTs, which let a failing row run on to that cleanup.
  StateSet set;
  SetCurrentStateSet(&set);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // All three settings come before the read because the document is converted while it is
    // opened; a page chosen later would not change text already in the memory image.
    Sys_Set_Code_Pages(row.ansi, 437);
    Chr_Init_Code_Pages();
    Lang_Set_Config_Language(row.lang);
    int16_t result = -1;
    // In the Cyrillic row, C4 and E0 are read through font f2 and stay as they are, since the
    // engine's page is 1251 too. After the group E9 is read by page 1252 as an accented e, which
    // 1251 lacks, so a plain e arrives.
    const std::string text = Read("{\\rtf1 " + row.body, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ShowBytes(text), ShowBytes(row.codes));
  }
  SetCurrentStateSet(nullptr);
  // The last row leaves 1252 and 437 set; this call replaces them so that later tests do not run
  // with that pair.
  Sys_Set_Code_Pages(0, 0);
}

TEST(RtfReaderTest, OpenTestsTheHead) {
  struct Row {
    const char* label;
    std::string file;
    int16_t result;
  } rows[] = {
      {"lower case", "{\\rtf1 x}", 0},
      {"upper case", "{\\RTF1 x}", 0},
      {"blanks and control bytes before it", " \r\n\t\x01 {\\rtf1 x}", 0},
      {"blanks inside it count as nothing", "{ \\ r t f1 x}", 0},
      {"not rich text", "plain text file", 2},
      {"too short", "{\\rt", 2},
      {"empty", "", 2},
      {"another control word", "{\\rtx1 x}", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    int16_t result = -1;
    // The text is dropped on purpose: several rows are never opened, and only the result tells
    // them apart.
    Read(row.file, &result);
    EXPECT_EQ(result, row.result);
  }
}

TEST(RtfReaderTest, ReadingStartsAgainAtTheFirstByte) {
  // The open test read past the head in raw mode; the text is read from the
  // start, so the words right after the head are there.
  EXPECT_EQ(ShowBytes(Read("{\\rtf1\\ansi\\b word}")), ShowBytes("\x03word\x1a"));
}

TEST(RtfReaderTest, ResumesFromACheckpoint) {
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}";
  // Each paragraph mixes what a resumed reader must get right: an attribute group, a hex escape, a
  // skipped destination and a paragraph word. The first gives 03, "word0", 02, E9, a blank and 0E.
  // That blank is text, because a hex escape takes no delimiter.
  for (int i = 0; i < 300; ++i) rtf += "\\pard{\\b word" + std::to_string(i) + "}\\b0\\'e9 {\\*\\x skip}\\par\n";
  rtf += "}";
  // Format and options are set by hand because this test opens the document through the line layer
  // itself, not through Read.
  Rdr().Format = 20;
  Rdr().Options = 0;
  ASSERT_EQ(Line_Open_Document(test::InputFixture("c.rtf", rtf)), 0);
  // At a paragraph end, whose word PAR left its delimiter pending.
  const test::CheckpointReads reads = test::ReadAroundCheckpoint(1500, 14);
  // Both texts are held in reads, so the document can be closed before they are compared.
  Line_Close_Document();
  const std::string& straight = reads.straight;
  // The second read lacks the first code of the straight one, so that code is cut off before the
  // comparison.
  EXPECT_EQ(ShowBytes(reads.again), ShowBytes(straight.substr(1)));
  // Two equal but short texts would pass the check above. Finding word299, the last of the 300
  // paragraphs, proves that reading went on to the end.
  EXPECT_NE(straight.find("word299\x02\xe9 \x0e"), std::string::npos) << ShowBytes(straight);
}

// LibreOffice wrote notes.rtf from notes.fodt; notes.txt is the text it
// extracts from the RTF file itself.
TEST(RtfReaderTest, LibreOfficeDocumentGivesItsText) {
  int16_t result = -1;
  const std::string text = ReadDocument(test::OfficeFixture("notes.rtf"), 20, &result);
  ASSERT_EQ(result, 0);
  const std::vector<std::string> words = Words(text);
  std::vector<std::string> extracted = Words(test::ExtractedText("notes.txt"));
  // LibreOffice numbers the footnote's anchor itself (the file holds only the
  // word CHFTN there); the footnote is an ignorable destination, left out by
  // both.
  for (std::string& w : extracted)
    if (w == "Monday.1") w = "Monday.";
  EXPECT_TRUE(test::InOrder(extracted, words)) << ShowBytes(text);
  // Comparing the counts as well makes a surplus word on either side fail, not just a missing or
  // misplaced one.
  EXPECT_EQ(words.size(), extracted.size()) << ShowBytes(text);
  EXPECT_EQ(text.find("brass"), std::string::npos) << ShowBytes(text);
  // Document information, fonts and styles are not text.
  EXPECT_EQ(text.find("Metadataonly"), std::string::npos) << ShowBytes(text);
  EXPECT_EQ(text.find("Times New Roman"), std::string::npos) << ShowBytes(text);
  // Attributes come from the words alone (a group's end does not end them),
  // then PLAIN at the next paragraph; cells, line breaks and paragraphs arrive
  // as codes; the text's escapes are Windows characters.
  EXPECT_NE(text.find("The \x03northern lamp was \x04" "cleaned and \x05tested on Monday.\x0e\x02"), std::string::npos)
      << ShowBytes(text);
  EXPECT_NE(text.find("oil\x09wicks\x0dmatches \x93" "dry\x94 and the keeper\x92s caf\xe9 au lait."), std::string::npos)
      << ShowBytes(text);
  // Each of the two cells ends in 09 and the row adds its own 0E. The 02 before "twelve" ends the
  // attributes left on by the cell before.
  EXPECT_NE(text.find("paraffin\x09\x02twelve\x09\x0e"), std::string::npos) << ShowBytes(text);
  EXPECT_NE(text.find("\x0e\x02Second page:"), std::string::npos) << ShowBytes(text);
}

}  // namespace
}  // namespace kelm
