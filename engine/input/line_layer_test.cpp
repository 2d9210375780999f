/*
 * Feeds small documents through the line layer and compares the codes, tokens, index keys and
 * display lines that come out with expected text. Table rows pass through one renderer, which
 * opens the document, reads it in the form the row asks for, closes it and joins the result into
 * one string. Random documents are read first as tokens and then as display lines, and reading is
 * resumed from the checkpoint of each line. Further tests install readers that never deliver an
 * end and expect the layer to end the document itself. Reader state, configuration and the report
 * hook are shared by the tests, so they are set before a document is opened and put back
 * afterwards.
 */
#include "engine/input/line_layer.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/config/index_config.h"
#include "engine/input/reader_registry.h"
#include "engine/input/input_settings.h"
#include "engine/input/reader_state.h"
#include "tests/support/input_fixture.h"

namespace kelm {
namespace {

using test::InputFixture;
using test::kRawFormat;
using test::ShowBytes;
using test::Tok;

TEST(LineLayerTest, TokenAndKeyTable) {
  // Each row follows a text through both limits: 100 letters x become a token of 74, and that
  // token becomes a key of 20.
  struct Case {
    std::string text, first_token, key;
    TTokenKind kind;
  } cases[] = {
      {"abc", "abc", "ABC", kTokWord},
      {"don't", "don't", "DONT", kTokWord},
      {std::string(100, 'x'), std::string(74, 'x'), std::string(20, 'X'), kTokWord},
      {"\"abc.def\"", "\"abc.def\"", "ABC.DEF", kTokOther},
      {"'''", "'''", "", kTokOther},
  };
  for (const Case& c : cases) {
    const auto toks = test::DocumentTokens(InputFixture("t.txt", c.text), 2);
    // The word or other text plus the end token make at least two; the accesses to the first and
    // last token below rely on it.
    ASSERT_GE(toks.size(), 2u) << c.text;
    if (c.first_token[0] == '"') {
      // The quotes are other text; the quoted-word key is what the query side builds.
      ShortString w(c.first_token);
      // The key is built in place, so the conversion works on a copy. It drops the outer quotes
      // but keeps the dot inside: "abc.def" in quotes becomes ABC.DEF.
      Line_Word_To_Key(w, 20);
      EXPECT_EQ(w.str(), c.key);
      continue;
    }
    EXPECT_EQ(toks[0].kind, c.kind) << c.text;
    EXPECT_EQ(toks[0].text, c.first_token);
    ShortString w(toks[0].text);
    Line_Word_To_Key(w, 20);
    // Other text must give an empty key whatever the row says; three apostrophes, for example,
    // leave nothing to index.
    EXPECT_EQ(w.str(), c.kind == kTokWord ? c.key : std::string());
    EXPECT_EQ(toks.back().kind, kTokEnd);
  }
}

// ---- the rest of the code, token, key and line rules as one table ----

enum class Show { kCodes, kTokens, kKeys, kKey, kLastWords, kLines };
// The flags are single bits tested with &, so a row may combine them; a new flag needs the next
// free bit, 4.
constexpr unsigned kDots = 1;      // dot handling on, "." a letter
constexpr unsigned kKeepTabs = 2;  // tabs kept as raw codes in lines

// The last two members have defaults, so a row that needs neither changed settings nor marked
// words can stop after its expected text. Hits count from 1: {1, 2} marks "def" in "abc def".
struct Row {
  const char* label;
  int format;
  uint16_t options;
  std::string input;
  Show show;
  std::string expect;
  unsigned flags = 0;
  std::set<std::pair<int, int>> hits = {};  // (paragraph, word) marked in lines
};

const char* Kind_Name(TTokenKind k) {
  // Indexed by the kind value, so the order must follow the kTok constants. Entries 9 to 13 are
  // the attribute tokens and are named after the codes 2, 3, 4, 5 and 7; a kind from 14 up prints
  // as "?".
  static const char* kNames[] = {"w", "o", "end", "le", "pe", "pg", "tab", "ind", "nop", "a2", "a3", "a4", "a5", "a7"};
  return k < 14 ? kNames[k] : "?";
}

std::string Render_Token(const Tok& t) {
  std::string s = Kind_Name(t.kind);
  // Only words and other text, kinds 0 and 1, show their characters; the remaining kinds are told
  // apart by name alone.
  if (t.kind <= kTokOther) s += ":" + ShowBytes(t.text);
  if (t.kind == kTokWord || t.kind == kTokParaEnd) s += "@" + std::to_string(t.paragraph) + "." + std::to_string(t.word);
  return s;
}

bool Row_Hit(uint16_t paragraph, uint16_t word, void* context) {
  // The context must be the row's set of pairs. It is only searched here, which is why the
  // const_cast at the caller does no harm to the const row.
  const auto* hits = static_cast<const std::set<std::pair<int, int>>*>(context);
  return hits->count({paragraph, word}) != 0;
}

std::string Render(const Row& row) {
  // A key row converts its input directly and needs no document, so it returns before anything is
  // opened.
  if (row.show == Show::kKey) {
    ShortString w(row.input);
    Line_Word_To_Key(w, kKeyMax);
    return w.str();
  }
  if (!test::OpenForTest(InputFixture("row.txt", row.input), row.format, row.options)) return "(not open)";
  std::string out;
  // The separator goes in front of an item only once the output holds something, so the result
  // neither starts nor ends with one.
  const auto join = [&](const std::string& s, const char* sep) { out += (out.empty() ? "" : sep) + s; };
  switch (row.show) {
    case Show::kCodes:
      for (int c : test::ReadCodes()) join(std::to_string(c), " ");
      break;
    case Show::kTokens: {
      auto toks = test::ReadTokens();
      ShortString again;
      // One more token is asked for after the end, which is why the expected token lists finish
      // with "end|end". The braces evaluate from left to right, so the text is taken after the
      // call has filled it.
      toks.push_back({Line_Next_Token(again, 80), again.str()});  // end is repeated
      for (const Tok& t : toks) join(Render_Token(t), "|");
      break;
    }
    case Show::kKeys:
      for (const Tok& t : test::ReadTokens()) {
        if (t.kind != kTokWord) continue;
        ShortString w(t.text);
        Line_Word_To_Key(w, kKeyMax);
        join(w.str(), " ");
      }
      break;
    case Show::kLastWords: {
      std::vector<std::string> words;
      for (const Tok& t : test::ReadTokens())
        if (t.kind == kTokWord) words.push_back(Render_Token(t));
      // Shows the last two words only, as the row that uses it has 65,536 of them. The size is
      // tested first because subtracting 2 from a smaller unsigned size would wrap to a huge
      // index.
      for (size_t i = words.size() >= 2 ? words.size() - 2 : 0; i < words.size(); ++i) join(words[i], "|");
      // The word counter has 16 bits: after word 65535 of paragraph 1 the next word is reported as
      // 2.0, and the reader keeps a flag that this took place.
      if (Rdr().word_wrap) join("wrap", "|");
      break;
    }
    case Show::kLines: {
      LinePending pending;
      auto* hits = const_cast<std::set<std::pair<int, int>>*>(&row.hits);
      for (const std::string& l : test::ReadLines(pending, Row_Hit, hits)) join(ShowBytes(l), "|");
      break;
    }
    // Key rows have returned above; the case is listed so that the switch names every value of
    // Show.
    case Show::kKey:
      break;
  }
  Line_Close_Document();
  return out;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Expected codes are decimal and end with 26. In lines, {n} stands for a byte shown by its number,
// and the first four bytes are the prefix, whose second byte is 16 when the line starts a
// paragraph.
TEST(LineLayerTest, CodesTokensKeysAndLinesTable) {
  const test::RawCodes raw;
  const std::string x74(74, 'x'), x70(70, 'x');
  // Hard spacing turns two codes 14 into 13 14 and a single one into 13; double spacing turns
  // three into 13 13 14 and wins if both options are set. A markup tag without an end is dropped
  // after 80 characters and reading goes on behind them, so "yz" comes through. Some inputs are
  // split into two literals because a hex escape would swallow a following b or c as another
  // digit.
  const Row rows[] = {
      // Paragraph spacing.
      {"spacing 2", kRawFormat, kOptHardSpaced, "a\x0e\x0e" "b\x0e" "c", Show::kCodes, "97 13 14 98 13 99 26"},
      {"spacing 3", kRawFormat, kOptDoubleSpaced, "a\x0e\x0e\x0e" "b\x0e\x0e" "c", Show::kCodes,
       "97 13 13 14 98 13 13 99 26"},
      {"double spacing wins", kRawFormat, kOptHardSpaced | kOptDoubleSpaced, "a\x0e\x0e\x0e" "b", Show::kCodes,
       "97 13 13 14 98 26"},
      {"single spacing", kRawFormat, 0, "a\x0e\x0e" "b", Show::kCodes, "97 14 14 98 26"},
      // Markup filter.
      {"tag R", 2, kOptVentura, "a<R>b", Show::kCodes, "97 13 98 26"},
      {"tag r upper-cased", 2, kOptVentura, "a<r>b", Show::kCodes, "97 13 98 26"},
      {"tag T", 2, kOptVentura, "a<T>b", Show::kCodes, "97 9 98 26"},
      {"tag 9", 2, kOptVentura, "a<9>b", Show::kCodes, "97 9 98 26"},
      {"tag 13", 2, kOptVentura, "a<13>b", Show::kCodes, "97 13 98 26"},
      {"tag below 32", 2, kOptVentura, "a<5>b", Show::kCodes, "97 32 98 26"},
      {"tag 65", 2, kOptVentura, "a<65>b", Show::kCodes, "97 65 98 26"},
      {"tag 200", 2, kOptVentura, "a<200>b", Show::kCodes, "97 98 26"},
      {"doubled bracket", 2, kOptVentura, "a<<b", Show::kCodes, "97 60 98 26"},
      {"tag B", 2, kOptVentura, "a<B>b", Show::kCodes, "97 98 26"},
      {"lone closing bracket", 2, kOptVentura, "a>b", Show::kCodes, "97 98 26"},
      {"tag open at the end", 2, kOptVentura, "a<xyz", Show::kCodes, "97 26"},
      {"tag abandoned after 80", 2, kOptVentura, "a<" + std::string(80, 'x') + "yz>b", Show::kCodes,
       "97 121 122 98 26"},
      {"filter off", 2, 0, "a<R>b", Show::kCodes, "97 60 82 62 98 26"},
      // OEM translation.
      {"OEM text", 2, kOptOem, "x\x82y", Show::kCodes, "120 233 121 26"},
      {"OEM source", 8, kOptOem, "x\x82y", Show::kCodes, "120 233 121 26"},
      {"OEM not for SGML", 40, kOptOem, "x\x82y", Show::kCodes, "120 130 121 26"},
      {"OEM off", 2, 0, "x\x82y", Show::kCodes, "120 130 121 26"},
      // Tokens and positions.
      {"one word", 2, 0, "abc", Show::kTokens, "w:abc@1.1|end|end"},
      {"apostrophe inside", 2, 0, "don't", Show::kTokens, "w:don't@1.1|end|end"},
      {"apostrophes alone", 2, 0, "'''", Show::kTokens, "o:'''|end|end"},
      {"long word", 2, 0, std::string(100, 'q'), Show::kTokens, "w:" + std::string(74, 'q') + "@1.1|end|end"},
      {"page break", 2, 0, "a\fb", Show::kTokens, "w:a@1.1|pg|o:{0}|w:b@1.2|end|end"},
      {"paragraphs", 2, 0, "a\n\nb c", Show::kTokens, "w:a@1.1|le|pe@2.0|w:b@2.1|o: |w:c@2.2|end|end"},
      {"paragraph end without words", 2, 0, "\n\n\na", Show::kTokens, "le|le|pe@1.0|w:a@1.1|end|end"},
      {"controls", kRawFormat, 0, "\x03\x04\x05\x07\x02\x08\x09", Show::kTokens, "a3|a4|a5|a7|a2|ind|tab|end|end"},
      {"65,536th word", 2, 0, Repeat("a ", 65536), Show::kLastWords, "w:a@1.65535|w:a@2.0|wrap"},
      // Keys.
      {"joining characters never key", 2, 0, "don't o'neil a/b", Show::kKeys, "DONT ONEIL AB"},
      {"key cut at 20", 2, 0, std::string(100, 'q'), Show::kKeys, std::string(20, 'Q')},
      {"quoted word keeps its dot", 0, 0, "\"abc.def\"", Show::kKey, "ABC.DEF"},
      {"two quotes alone", 0, 0, "\"\"", Show::kKey, ""},
      {"dots around a word", 2, 0, "..abc..", Show::kTokens, "o:..|w:abc@1.1|o:..|end|end", 0},
      {"dot handling: one word", 2, 0, "..abc.. a.b ...", Show::kTokens,
       "w:..abc..@1.1|o: |w:a.b@1.2|o: |o:...|end|end", kDots},
      {"dot handling: keys", 2, 0, "..abc.. a.b", Show::kKeys, "ABC A.B", kDots},
      // Display lines: tab stops every 6 columns, lines, hits.
      {"tab at column 5", 2, 0, "abc\tx", Show::kLines, "{2}{16}{0}{2}abc  x"},
      {"tab at column 6", 2, 0, "abcd\tx", Show::kLines, "{2}{16}{0}{2}abcd  x"},
      {"tab at column 7", 2, 0, "abcde\tx", Show::kLines, "{2}{16}{0}{2}abcde      x"},
      {"tab past the width", 2, 0, x70 + "      \tb", Show::kLines, "{2}{16}{0}{2}" + x70 + "      |{2}{0}{0}{2}b"},
      // A line whose first token fills it gets no indentation (its column starts at 1).
      {"full first token", 2, 0, x74 + "  \tb", Show::kLines, "{2}{16}{0}{2}" + x74 + "    |{2}{0}{0}{2}b"},
      {"kept tab", 2, 0, "ab\tc", Show::kLines, "{2}{16}{0}{2}ab{9}c", kKeepTabs},
      {"indent", kRawFormat, 0, "\x08x\ry", Show::kLines, "{2}{16}{0}{2}     x|{2}{0}{0}{0}{0}{0}{0}{0}{2}y"},
      {"word past the width", 2, 0, x70 + " abcdefghij", Show::kLines,
       "{2}{16}{0}{2}" + x70 + " |{2}{0}{0}{2}abcdefghij"},
      {"paragraph start", 2, 0, "a\n\nb", Show::kLines, "{2}{16}{0}{2}a|{2}{0}{0}{2}|{2}{16}{0}{2}b"},
      {"page break line", 2, 0, "a\fb", Show::kLines, "{2}{16}{0}{2}a|{2}{0}{0}{2}{0}b"},
      {"hit", 2, 0, "abc def", Show::kLines, "{2}{16}{0}{2}abc {6}def{2}", 0, {{1, 2}}},
      {"hit on a bold line", kRawFormat, 0, "\x03" "abc def", Show::kLines, "{2}{16}{0}{2}{3}{6}abc{2}{3} def", 0,
       {{1, 1}}},
  };
  TIndexConfig& cfg = Cfg();
  for (const Row& row : rows) {
    // This must be a copy and not a reference, since the row may change the table that it is
    // restored from.
    const auto classes = cfg.char_class;
    const bool dots = cfg.dot_handling;
    if (row.flags & kDots) {
      cfg.dot_handling = true;
      // Both settings are needed together: the class makes the dot part of a word, so "..abc.." is
      // read as one word, and its key still comes out as ABC. Three dots alone stay other text.
      cfg.char_class['.'] = 2;
    }
    Engine_Settings().keep_tabs = (row.flags & kKeepTabs) != 0;
    // A non-fatal check on purpose of order: a fatal one would leave the test before the lines
    // below restore the settings.
    EXPECT_EQ(Render(row), row.expect) << row.label;
    cfg.char_class = classes;
    cfg.dot_handling = dots;
    Engine_Settings().keep_tabs = false;
  }
}

}  // namespace
}  // namespace kelm

// Properties of the line layer over random documents of every reader family:
// reading resumes exactly at the checkpoint of any display line, and the word
// positions counted while indexing (the token stream) are the positions that
// browsing marks in its display lines.
namespace kelm {
namespace {

using test::InputFixture;
using test::kRawFormat;

struct Word {
  uint16_t paragraph, word;
  std::string text;
  bool operator==(const Word&) const = default;
};

// Random documents: pieces that exercise each reader's rules.
class DocumentMaker {
 public:
  explicit DocumentMaker(uint32_t seed) : rng_(seed) {}

  std::string Make(int format, size_t size) {
    std::string s;
    while (s.size() < size) s += Piece(format);
    // About one markup document in four ends inside a tag, so the end of the text arrives while a
    // reader is still looking for the closing bracket.
    if (Pick(4) == 0 && (format == 40 || format == 49 || format == 50)) s += "<unclosed tag";
    return s;
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  std::string Letters(int n) {
    std::string w;
    // About one character in five is a digit, the rest are lower-case letters, so words of mixed
    // letters and digits are frequent.
    for (int i = 0; i < n; ++i) w += static_cast<char>(Pick(5) == 0 ? '0' + Pick(10) : 'a' + Pick(26));
    return w;
  }

  std::string Text_Piece() {
    switch (Pick(24)) {
      case 0: return " ";
      case 1: return "  ";
      case 2: return "\t";
      case 3: return "\n";
      case 4: return "\n\n";
      case 5: return "\r\n";
      case 6: return "\f";
      case 7: return "don't";
      case 8: return "''";
      // 75 to 104 characters, so even the shortest is one over the 74 that a token keeps.
      case 9: return Letters(75 + Pick(30));  // past the token limit
      case 10: return ", ";
      case 11: return ". ";
      case 12: return "\xe9t\xe9";
      case 13: return "\"quoted\"";
      case 14: return std::string("\x01", 1);
      case 15: return "a/b_c";
      case 16: return "\n\t\t";
      default: return Letters(1 + Pick(12)) + " ";
    }
  }

  std::string Markup_Piece() {
    switch (Pick(22)) {
      case 0: return "<p>";
      case 1: return "<br>";
      case 2: return "<b>";
      case 3: return "</h1>";
      case 4: return "<P class=\"x\">";
      // The script body holds a bare < and &&, which look like the start of a tag and of an
      // entity.
      case 5: return "<script>var x = y < 2 && z;</script>";
      case 6: return "<pre>  keep\n   this  </pre>";
      case 7: return "&amp;";
      case 8: return "&eacute;";
      case 9: return "&#233;";
      // 8364 does not fit into the one-byte codes that the line layer works with, unlike 233 in
      // the piece before it.
      case 10: return "&#8364;";
      case 11: return "&#5;";
      case 12: return "&bogus;";
      case 13: return "&lt;b&gt;";
      case 14: return "<title>A title</title>";
      case 15: return "<li>";
      case 16: return "<td>x</td>";
      default: return Text_Piece();
    }
  }

  std::string Piece(int format) {
    switch (format) {
      case 40:
      case 49:
      case 50:
        return Markup_Piece();
      case 39:
        switch (Pick(12)) {
          case 0: return "\n" + std::to_string(1 + Pick(40)) + " ";
          case 1: return "\x1bU";
          case 2: return "\x1b" + std::to_string(Pick(300)) + " ";
          case 3: return "\n\n\n";
          default: return Text_Piece();
        }
      case kRawFormat: {
        static const char kControls[] = {2, 3, 4, 5, 7, 8, 9, 12, 13, 14};
        // Runs of 1 to 5 reach below, up to and beyond the two or three codes that the spacing
        // options count as one paragraph step.
        if (Pick(12) == 0) return std::string(1 + Pick(5), '\x0e');  // runs for the spacing counter
        if (Pick(4) == 0) return std::string(1, kControls[Pick(sizeof kControls)]);
        return Text_Piece();
      }
      default:
        // With the markup option these become the codes 13 and 9; without it they pass through as
        // ordinary characters.
        if (Pick(10) == 0) return Pick(2) ? "<R>" : "<9>";  // for the markup filter
        return Text_Piece();
    }
  }

  std::mt19937 rng_;
};

// The index side: every word token with its position, as the update run reads
// and counts them.
std::vector<Word> Indexed_Words() {
  std::vector<Word> words;
  // Reading order is kept, because the texts are later compared one by one with the marked texts
  // of the display lines.
  for (const test::Tok& t : test::ReadTokens())
    if (t.kind == kTokWord) words.push_back({t.paragraph, t.word, t.text});
  return words;
}

// Which words browsing marks: every third by a hash of the position, or all.
struct Marks {
  bool all = false;
  static bool Chosen(uint16_t p, uint16_t w) { return ((p * 31u + w * 7u) % 3u) == 0; }
};
bool Mark_Hit(uint16_t paragraph, uint16_t word, void* context) {
  // The context must point to a Marks object. Its flag is asked first, so with all set the
  // position no longer matters.
  return static_cast<Marks*>(context)->all || Marks::Chosen(paragraph, word);
}

// The texts between the hit marks 6 and 2 of display lines.
std::vector<std::string> Marked_Texts(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != 6) continue;
      const size_t end = line.find('\x02', i + 1);
      out.push_back(line.substr(i + 1, end - i - 1));
      i = end;
    }
  }
  return out;
}

struct Case {
  int format;
  uint16_t options;
};

TEST(LineLayerPropertyTest, CheckpointsResumeAndPositionsAgree) {
  const test::RawCodes raw;
  const Case cases[] = {
      {2, 0},           {2, kOptVentura}, {2, kOptHardSpaced}, {2, kOptDoubleSpaced}, {2, kOptWideLines},
      {8, 0},           {39, 0},          {40, 0},             {49, 0},               {50, 0},
      {kRawFormat, 0},  {kRawFormat, kOptHardSpaced}, {kRawFormat, kOptDoubleSpaced},
  };
  int documents = 0;
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE("format " + std::to_string(c.format) + " options " + std::to_string(c.options) + " seed " +
                   std::to_string(seed));
      DocumentMaker maker(seed * 7919 + static_cast<uint32_t>(c.format));
      // Seeds 1 to 6 give texts of at least 3000 to 5500 bytes, enough for many display lines.
      const ShortString path = InputFixture("doc.txt", maker.Make(c.format, 2500 + 500 * seed));

      ASSERT_TRUE(test::OpenForTest(path, c.format, c.options));
      const std::vector<Word> words = Indexed_Words();
      // Each reading opens the document afresh, so the display pass counts paragraphs and words
      // from the beginning and takes nothing over from the token pass.
      Line_Close_Document();
      std::vector<std::string> chosen;
      std::vector<std::string> all_texts;
      for (const Word& w : words) {
        all_texts.push_back(w.text);
        if (Marks::Chosen(w.paragraph, w.word)) chosen.push_back(w.text);
      }

      // Browsing marks exactly the indexed words at their positions.
      Marks every{true};
      ASSERT_TRUE(test::OpenForTest(path, c.format, c.options));
      LinePending p_all;
      EXPECT_EQ(Marked_Texts(test::ReadLines(p_all, Mark_Hit, &every)), all_texts);
      Line_Close_Document();

      Marks some;
      ASSERT_TRUE(test::OpenForTest(path, c.format, c.options));
      std::vector<std::string> lines;
      std::vector<TDocTag> starts;
      std::vector<int> pages;  // the page number after each line
      LinePending pending;
      ShortString line;
      while (Line_Read_Display_Line(line, pending, kLineMax, Mark_Hit, &some)) {
        lines.push_back(line.str());
        starts.push_back(pending.line_start);
        pages.push_back(Rdr().PageNumber);
      }
      ASSERT_GT(lines.size(), 10u);
      EXPECT_EQ(Marked_Texts(lines), chosen);

      // From the checkpoint of any line the same lines follow, hits included.
      for (size_t i = 0; i < lines.size(); ++i) {
        // The document stays open and the reader is moved back from wherever the previous round
        // stopped, often from the end of the document.
        Line_Restore_Checkpoint(starts[i]);
        LinePending p;
        p.paragraph_start = lines[i][1] == 16;
        const size_t stop = (i % 17 == 0) ? lines.size() : std::min(lines.size(), i + 3);
        for (size_t k = i; k < stop; ++k) {
          ASSERT_TRUE(Line_Read_Display_Line(line, p, kLineMax, Mark_Hit, &some)) << "line " << k << " from " << i;
          ASSERT_EQ(test::ShowBytes(line.view()), test::ShowBytes(lines[k]))
              << "line " << k << " from " << i << " " << Err_Text_String();
          // The page number is not compared through the line bytes, so a checkpoint that restored
          // the text but not the page would be noticed only here.
          ASSERT_EQ(Rdr().PageNumber, pages[k]) << "line " << k << " from " << i;
        }
        if (stop == lines.size()) {
          EXPECT_FALSE(Line_Read_Display_Line(line, p, kLineMax, Mark_Hit, &some));
        }
      }
      Line_Close_Document();
      ++documents;
    }
  }
  EXPECT_EQ(documents, 78);
}

}  // namespace
}  // namespace kelm

// A reader that never ends (looping over corrupt data, or making no progress
// at all) is given up with error 326, or reported to the update run when it
// asked for that; reading then ends like any document.
namespace kelm {
namespace {

using test::InputFixture;
constexpr TDocumentFormat kLoopFormat = 35;  // no reader of its own

// Nothing yet, forever, without moving.
void Stuck_Reader() { Rdr().CurrentChar = 0; }
// A word and a blank, forever, without moving.
void Word_Loop_Reader() { Rdr().CurrentChar = (Rdr().CurrentChar == 'a') ? ' ' : 'a'; }
// Line ends forever, without moving.
void Line_Loop_Reader() { Rdr().CurrentChar = 13; }
// Moves back and forth between two positions, delivering nothing.
void Cycling_Reader() {
  ReaderState& r = Rdr();
  // The position differs from the previous call each time, so comparing with the last position
  // alone would not reveal that nothing is gained.
  r.AbsolutePosition = r.AbsolutePosition ? 0 : 1;
  r.CurrentChar = 0;
}
// Moves on every call and delivers blanks, never the end.
void Endless_Blanks_Reader() {
  // The position keeps growing past the size of the file, so here it is not a lack of movement
  // that has to end the reading.
  ++Rdr().AbsolutePosition;
  Rdr().CurrentChar = ' ';
}

// The hook takes no arguments, so the count is kept in a global and has to be reset before each
// run.
int g_reports = 0;
void Count_Report() { ++g_reports; }

struct GuardRow {
  const char* label;
  TReaderProc reader;
  std::string file;  // its size is the document size
};

TEST(ReaderGuardTest, ReadersThatNeverEndAreGivenUpWith326) {
  const GuardRow rows[] = {
      {"no progress", Stuck_Reader, "0123456789"},
      {"no progress, empty file", Stuck_Reader, ""},
      {"more words than bytes", Word_Loop_Reader, "0123456789"},
      {"words without progress, empty file", Word_Loop_Reader, ""},
      {"line ends without progress", Line_Loop_Reader, std::string(5000, 'x')},
      {"cycling positions", Cycling_Reader, "0123456789"},
      {"endless blanks", Endless_Blanks_Reader, std::string(100, 'x')},
  };
  for (const GuardRow& row : rows) {
    // Each reader runs twice, since the outcome goes either to the error text or to the hook, and
    // never to both.
    for (const bool run_reports : {false, true}) {
      SCOPED_TRACE(std::string(row.label) + (run_reports ? ", reported to the run" : ""));
      Doc_Register_Reader(kLoopFormat, {row.reader});
      g_reports = 0;
      Input_Set_Corrupt_Report_Hook(run_reports ? Count_Report : nullptr);
      Err_Clear_Text();
      // Opening uses the current format and options, so they have to be set first, after the
      // reader is registered for that format.
      Rdr().Format = kLoopFormat;
      Rdr().Options = 0;
      ASSERT_EQ(Line_Open_Document(InputFixture("loop.dat", row.file)), 0);
      int tokens = 0;
      // The bound turns an endless stream of tokens into a test failure instead of a test that
      // does not finish.
      for (ShortString t; Line_Next_Token(t, 80) != kTokEnd; ++tokens) ASSERT_LT(tokens, 1000000);
      ShortString t;
      EXPECT_EQ(Line_Next_Token(t, 80), kTokEnd);  // and it stays ended
      EXPECT_EQ(Rdr().CurrentChar, 26);
      if (run_reports) {
        // Exactly one report is expected, although a further token was requested after the
        // document had been given up.
        EXPECT_EQ(g_reports, 1);
        EXPECT_TRUE(Err_Text_Empty()) << Err_Text_String();
      } else {
        EXPECT_EQ(g_reports, 0);
        EXPECT_NE(Err_Text_String().find("Probable corrupt document - document aborted"), std::string::npos)
            << Err_Text_String();
      }
      Line_Close_Document();
      // The hook and the registered reader outlast the document, so both are taken back before the
      // next row or test.
      Input_Set_Corrupt_Report_Hook(nullptr);
      Doc_Register_Reader(kLoopFormat, {});
    }
  }
}

TEST(ReaderGuardTest, SoundDocumentsAreNeverGivenUp) {
  // Reading again and again from the start (as browsing does from its
  // checkpoints) and readers that deliver many codes per byte.
  std::string text;
  // Every seventh word, starting with w0, is followed by an empty line and a run of tabs; the
  // others are followed by one blank.
  for (int i = 0; i < 400; ++i) text += "w" + std::to_string(i) + (i % 7 ? " " : "\n\n\t\t\t\t\t\t\t\t");
  const ShortString path = InputFixture("sound.txt", text);
  // The error text is shared and may still hold the message of an earlier test, which would make
  // the checks for an empty text fail.
  Err_Clear_Text();
  ASSERT_TRUE(test::OpenForTest(path, 2, 0));
  // Taken before the first token, so restoring it repeats the whole document. With the first
  // reading this makes 31 passes within one open, far more codes than the file has bytes, and none
  // of them may count as a loop.
  const TDocTag start = Line_Save_Checkpoint();
  const auto first = test::ReadTokens();
  for (int pass = 0; pass < 30; ++pass) {
    Line_Restore_Checkpoint(start);
    ASSERT_EQ(test::ReadTokens(), first) << "pass " << pass;
  }
  Line_Close_Document();
  EXPECT_TRUE(Err_Text_Empty()) << Err_Text_String();

  // A blank line followed by a long indentation: its blanks are replayed one
  // per call while the byte position stands still.
  const ShortString indented = InputFixture("indented.txt", "a\n\n" + std::string(900, ' ') + "b");
  ASSERT_TRUE(test::OpenForTest(indented, 2, 0));
  const auto toks = test::ReadTokens();
  Line_Close_Document();
  // The six tokens are the word a, a line end, a paragraph end, the blanks, the word b and the
  // end. All 900 blanks form a single token, at index 3, of which 74 are kept.
  ASSERT_EQ(toks.size(), 6u);
  EXPECT_EQ(toks[3].text, std::string(74, ' '));  // other text, cut at the token limit
  EXPECT_TRUE(Err_Text_Empty()) << Err_Text_String();
}

}  // namespace
}  // namespace kelm
