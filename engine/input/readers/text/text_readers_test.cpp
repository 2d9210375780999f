/*
 * Runs the plain text, source, SGML, HTML and transcript readers over short inputs and compares
 * what the line layer delivers. One table drives most cases: each row names a format, an input and
 * the view of the result to compare, and Render turns that view into a string. Two further tests
 * go through both HTML readers, one for entities of control codes and one for entities of
 * characters in different engine code pages. Settings that outlast a document, such as the title
 * option and the code pages, are put back after use.
 */
#include "engine/input/readers/text/text_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/code_pages/language.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/config/index_config.h"
#include "engine/core/instance_state.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "tests/support/input_fixture.h"

namespace kelm {
namespace {

using test::InputFixture;

// Selects which product of the reader a row compares: the codes as decimal numbers, the index keys
// of the words, the document's title, or the page number left after reading.
enum class Show { kCodes, kKeys, kTitle, kPage };

struct Row {
  const char* label;
  int format;
  std::string input;
  Show show;
  std::string expect;
};

// A failed open returns its own text instead of stopping the test, so the row shows up as an
// ordinary mismatch and the remaining rows still run. Nothing needs closing on that path.
std::string Render(const Row& row) {
  if (!test::OpenForTest(InputFixture("doc.in", row.input), row.format, 0)) return "(not open)";
  std::string out;
  // Puts one blank between items and none before the first, which is the layout the expected
  // strings are written in.
  const auto join = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
  switch (row.show) {
    // Codes that a reader turns to 0 do not appear in this list. For "a\r\nb" the carriage return
    // becomes 0 and the line feed 13, so the row expects 97 13 98 26.
    case Show::kCodes:
      for (int c : test::ReadCodes()) join(std::to_string(c));
      break;
    // Transcript rows depend on this view: a number that starts a line gives no key, though its
    // digits are still delivered as codes. The reader sets its flag on the first visible character
    // of a line, and mode U keeps the flag at 0, so the numbers are indexed there.
    case Show::kKeys:
      for (const test::Tok& t : test::ReadTokens()) {
        if (t.kind != kTokWord) continue;
        // The key is built in place, so the token's text is first copied into a string that may be
        // changed.
        ShortString w(t.text);
        Line_Word_To_Key(w, kKeyMax);
        join(w.str());
      }
      break;
    // No code is read before this, so the title must already be there once the document is open.
    // The brackets make blanks at its ends visible, as in "[Ferry  times ]".
    case Show::kTitle:
      out = "[" + Rdr().DocumentTitle.str() + "]";
      break;
    case Show::kPage:
      // Read for its effect alone: the page number is set only when the reader meets the escape.
      // In "a\x1b42x" the digits add up to 42, and the x that ends them is delivered as text.
      test::ReadCodes();
      out = std::to_string(Rdr().PageNumber);
      break;
  }
  // Must come before the next row, which writes and opens the same fixture name again.
  Line_Close_Document();
  return out;
}

// Gives n codes of 32 in the layout of the expected strings: Blanks(2) is "32 32", with no blank
// at either end.
std::string Blanks(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += i ? " 32" : "32";
  return s;
}

// The row "a\n\n\tb" shows the held character at work. The first line feed gives 13; the second
// gives 0 and marks a blank line. The tab then adds 5 pending blanks and gives 0 itself. On b the
// reader holds the letter and gives 14, then replays the five blanks, and only then gives 98.
TEST(TextReadersTest, ReaderTable) {
  // Longer than the 150 characters a title keeps, so the row for it can show the cut.
  const std::string long_title(200, 't');
  const Row rows[] = {
      // Plain text.
      {"line and paragraph ends", 2, "a\n\nb\nc", Show::kCodes, "97 13 14 98 13 99 26"},
      {"carriage return dropped", 2, "a\r\nb", Show::kCodes, "97 13 98 26"},
      {"tab after a blank line", 2, "a\n\n\tb", Show::kCodes, "97 13 14 " + Blanks(5) + " 98 26"},
      {"indentation after a blank line", 2, "a\n\n  b", Show::kCodes, "97 13 14 32 32 98 26"},
      {"blanks after a line end stay", 2, "a\n b", Show::kCodes, "97 13 32 98 26"},
      {"tab stays", 2, "a\tb", Show::kCodes, "97 9 98 26"},
      {"page stays", 2, "a\fb", Show::kCodes, "97 12 98 26"},
      {"other controls dropped", 2, std::string("a\x03\x05\x0b\x0e\x10" "b", 7), Show::kCodes, "97 98 26"},
      {"codes from 21 on are text", 2, std::string("a\x15\x1b" "b", 4), Show::kCodes, "97 21 27 98 26"},
      {"byte 26 ends the text", 2, std::string("a\x1a" "b", 3), Show::kCodes, "97 26"},
      {"engine code page as it is", 2, "caf\xe9", Show::kCodes, "99 97 102 233 26"},
      {"UTF-8 converted", 2, "caf\xc3\xa9 \xe2\x82\xac", Show::kCodes, "99 97 102 233 32 128 26"},
      {"UTF-8 byte order mark", 2, "\xef\xbb\xbf" "ab", Show::kCodes, "97 98 26"},
      {"UTF-16 converted", 2, std::string("\xff\xfe" "a\0\xe9\0", 6), Show::kCodes, "97 233 26"},
      // Program source: every line a paragraph.
      {"source", 8, "a\nb\r\nc\td\fe", Show::kCodes, "97 14 98 14 99 9 100 101 26"},
      // SGML.
      {"SGML entity AMP", 40, "a&AMP;b", Show::kCodes, "97 38 98 26"},
      {"SGML entities upper-cased", 40, "a&amp;b&gt;c&lt;d", Show::kCodes, "97 38 98 62 99 60 100 26"},
      {"SGML entity NBSP dropped", 40, "a&NBSP;b", Show::kCodes, "97 98 26"},
      {"SGML tag dropped", 40, "a<tag x=1>b", Show::kCodes, "97 98 26"},
      {"SGML keys", 40, "<doc><title>Ferry</title> times &amp; fares</doc>", Show::kKeys, "FERRY TIMES FARES"},
      // HTML read as text.
      {"numeric entity 233", 49, "&#233;", Show::kCodes, "233 26"},
      {"named entity eacute", 49, "&eacute;", Show::kCodes, "233 26"},
      {"named entity case matters", 49, "&Eacute;&EACUTE;", Show::kCodes, "201 26"},
      {"entity 8364: the euro sign", 49, "&#8364;", Show::kCodes, "128 26"},
      {"hexadecimal entity", 49, "&#x41;", Show::kCodes, "65 26"},
      {"entities of markup", 49, "&amp;&GT;&lt;&quot;", Show::kCodes, "38 62 60 34 26"},
      {"hibar", 49, "&hibar;", Show::kCodes, "175 26"},
      {"unknown entity", 49, "a&bogus;b", Show::kCodes, "97 98 26"},
      {"entity 26 never ends the text", 49, "a&#26;b", Show::kCodes, "97 32 98 26"},
      {"entity 6 never marks a hit", 49, "a&#6;b&#2;c&#14;d", Show::kCodes, "97 32 98 32 99 32 100 26"},
      {"BR", 49, "one<br>two", Show::kCodes, "111 110 101 13 116 119 111 26"},
      {"P", 49, "a<p>b<P class=x>c", Show::kCodes, "97 14 98 14 99 26"},
      {"HR, LI and headings", 49, "a<hr>b<li>c</h2>d", Show::kCodes, "97 14 98 13 99 13 100 26"},
      {"B dropped", 49, "a<b>c</b>", Show::kCodes, "97 99 26"},
      {"long tag dropped whole", 49, "<a href=\"http://example.com/ferry/times.html\">x</a>", Show::kCodes, "120 26"},
      {"comment dropped", 49, "a<!-- note -->b", Show::kCodes, "97 98 26"},
      {"a bracket that starts no tag is text", 49, "a < b<3&lt;<&amp;", Show::kCodes,
       "97 32 60 32 98 60 51 60 60 38 26"},
      {"text after such a bracket is indexed", 49, "if a < b then c", Show::kKeys, "IF A B THEN C"},
      {"an unclosed tag at the end", 49, "a<b", Show::kCodes, "97 26"},
      {"line feed and tab are blanks", 49, "a\nb\tc\r", Show::kCodes, "97 32 98 32 99 26"},
      {"script read as text", 49, "<script>var word = 1;</script>after", Show::kKeys, "VAR WORD 1 AFTER"},
      {"declared charset", 49, "<meta charset=\"iso-8859-15\">\xa4", Show::kCodes, "128 26"},
      {"declared UTF-8", 49, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\xc3\xa9",
       Show::kCodes, "233 26"},
      {"declared engine code page", 49, "<meta charset=windows-1252>\x80\xe9", Show::kCodes, "128 233 26"},
      // HTML read raw.
      {"raw P then word", 50, "<p>word", Show::kCodes, "13 60 112 62 14 119 111 114 100 26"},
      {"raw tags never indexed", 50, "<p class=big>word<br>two</p>", Show::kKeys, "WORD TWO"},
      {"raw script never indexed", 50, "<script>var word = 1;</script>after", Show::kKeys, "AFTER"},
      {"raw LT queues a blank", 50, "a &lt;b&gt; c", Show::kCodes, "97 32 60 32 98 62 32 99 26"},
      {"raw LT opens no tag", 50, "a &lt;b&gt; c", Show::kKeys, "A B C"},
      {"raw: a bracket that starts no tag is text", 50, "if a < b then<p>c", Show::kKeys, "IF A B THEN C"},
      {"raw CR LF", 50, "a\r\nb", Show::kCodes, "97 13 98 26"},
      // Inside PRE a tag does not start a new line.
      {"raw PRE", 50, "<pre>x</pre>", Show::kCodes, "13 60 112 114 101 62 120 60 47 112 114 101 62 26"},
      {"raw entity below 32", 50, "a&#9;&#26;b", Show::kCodes, "97 32 32 98 26"},
      // Transcripts.
      {"line numbers not indexed", 39, "12 two words\n13 more words", Show::kKeys, "TWO WORDS MORE WORDS"},
      {"mode U indexes them", 39, "\x1bU12 two words\n13 more", Show::kKeys, "12 TWO WORDS 13 MORE"},
      {"numbers inside a line indexed", 39, "1 page 12 of 40", Show::kKeys, "PAGE 12 OF 40"},
      {"one blank line", 39, "a\n\nb", Show::kCodes, "97 13 98 26"},
      {"two blank lines", 39, "a\n\n\nb", Show::kCodes, "97 13 14 98 26"},
      {"mode S", 39, "\x1bSa\n\nb", Show::kCodes, "97 13 14 98 26"},
      {"escape digits set the page", 39, "a\x1b" "42x", Show::kPage, "42"},
      {"escape digits deliver what follows", 39, "a\x1b" "42x", Show::kCodes, "97 120 26"},
      // Titles.
      {"title", 49, "<html><head><title>  Ferry  times </title></head><body>x</body>", Show::kTitle, "[Ferry  times ]"},
      {"title of raw HTML", 50, "<head><title>Ferry</title></head>", Show::kTitle, "[Ferry]"},
      {"title with tags and a line break", 49, "<title>a<b>b</b>\nc</title>", Show::kTitle, "[ab c]"},
      {"title cut at 150", 49, "<title>" + long_title + "</title>", Show::kTitle, "[" + long_title.substr(0, 150) + "]"},
      {"no title", 49, "<p>no title here", Show::kTitle, "[]"},
      {"text after the title scan", 49, "<title>T</title><p>body", Show::kKeys, "T BODY"},
  };
  // The title rows need this setting on, whatever the configuration says. The old value is kept
  // and put back after the loop, which a failing row does not leave, since it is checked with
  // EXPECT.
  const bool titles = Cfg().meta_titles;
  Cfg().meta_titles = true;
  for (const Row& row : rows) EXPECT_EQ(Render(row), row.expect) << row.label;
  Cfg().meta_titles = titles;
}

TEST(TextReadersTest, NumericEntitiesNeverInjectControls) {
  // Every code below 32 as a decimal and a hexadecimal entity, in both HTML
  // readers: each gives a blank, never a reader control or a display mark.
  for (int format : {49, 50}) {
    // Covers 1 to 31. Code 32 is left out because it is a blank already and would prove nothing.
    for (int n = 1; n < 32; ++n) {
      // The hexadecimal form is put together from two digits: 26 gives 1 and a, so "&#x1a;", and 9
      // gives "&#x09;", which tries a leading zero as well.
      for (const std::string& e : {"&#" + std::to_string(n) + ";", "&#x" + std::to_string(n / 16) +
                                                                        "0123456789abcdef"[n % 16] + ";"}) {
        SCOPED_TRACE("format " + std::to_string(format) + " " + e);
        ASSERT_TRUE(test::OpenForTest(InputFixture("e.htm", "a" + e + "b"), format, 0));
        // The letters on both sides show that exactly one blank takes the entity's place. A 26 let
        // through would end the text early and give just 97 26.
        EXPECT_EQ(test::ReadCodes(), (std::vector<int>{97, 32, 98, 26}));
        Line_Close_Document();
      }
    }
  }
}

// An entity of a character of the engine's code page is that character, the
// two bytes of a double-byte one together, in both HTML readers.
TEST(TextReadersTest, EntitiesGiveTheEngineCodePagesCharacters) {
  // The same entity differs by engine: 1078 is E6 in page 1251 but a question mark in 1252, which
  // has no such letter. For eacute it is the other way round: E9 in 1252, a plain e in 1251, and
  // the two bytes A8 A6 in the Chinese engine.
  const struct {
    int ansi;
    int16_t lang;
    const char* html;
    std::vector<int> codes;
  } cases[] = {
      {1252, kLangJapanese, "a&#26085;&#x672C;b", {97, 0x93, 0xFA, 0x96, 0x7B, 98, 26}},
      {1252, kLangChinese, "&#20013;&eacute;", {0xD6, 0xD0, 0xA8, 0xA6, 26}},
      {1251, kLangEuropean, "&#1078;&eacute;", {0xE6, 'e', 26}},
      {1252, kLangEuropean, "&#1078;&eacute;", {'?', 0xE9, 26}},
  };
  StateSet set;
  SetCurrentStateSet(&set);
  for (const auto& c : cases) {
    // The engine's pages and language are chosen before the document is opened, so that its
    // entities are converted for this case and not for the one before.
    Sys_Set_Code_Pages(c.ansi, 437);
    Chr_Init_Code_Pages();
    Lang_Set_Config_Language(c.lang);
    // One list of codes serves both formats because the inputs hold no tags and no LT entity, for
    // which the raw reader would deliver additional codes.
    for (int format : {49, 50}) {
      SCOPED_TRACE(std::string(c.html) + " in format " + std::to_string(format));
      ASSERT_TRUE(test::OpenForTest(InputFixture("e.htm", c.html), format, 0));
      EXPECT_EQ(test::ReadCodes(), c.codes);
      Line_Close_Document();
    }
  }
  // The set is a local of this test, so it is withdrawn before it goes out of scope; the call
  // after it replaces the last case's code pages.
  SetCurrentStateSet(nullptr);
  Sys_Set_Code_Pages(0, 0);
}

}  // namespace
}  // namespace kelm
