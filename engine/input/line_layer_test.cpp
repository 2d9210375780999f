#include "engine/input/line_layer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine_settings.h"
#include "engine/core/index_config.h"
#include "engine/input/input_test_support.h"
#include "engine/input/reader_state.h"

namespace kelm {
namespace {

using test::InputFixture;
using test::kRawFormat;
using test::ShowBytes;
using test::Tok;

TEST(LineLayerTest, TokenAndKeyTable) {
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
    ASSERT_GE(toks.size(), 2u) << c.text;
    if (c.first_token[0] == '"') {
      // The quotes are other text; the quoted-word key is what the query side builds.
      ShortString w(c.first_token);
      Line_Word_To_Key(w, 20);
      EXPECT_EQ(w.str(), c.key);
      continue;
    }
    EXPECT_EQ(toks[0].kind, c.kind) << c.text;
    EXPECT_EQ(toks[0].text, c.first_token);
    ShortString w(toks[0].text);
    Line_Word_To_Key(w, 20);
    EXPECT_EQ(w.str(), c.kind == kTokWord ? c.key : std::string());
    EXPECT_EQ(toks.back().kind, kTokEnd);
  }
}

// ---- the rest of the code, token, key and line rules as one table ----

enum class Show { kCodes, kTokens, kKeys, kKey, kLastWords, kLines };
constexpr unsigned kDots = 1;      // dot handling on, "." a letter
constexpr unsigned kKeepTabs = 2;  // tabs kept as raw codes in lines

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
  static const char* kNames[] = {"w", "o", "end", "le", "pe", "pg", "tab", "ind", "nop", "a2", "a3", "a4", "a5", "a7"};
  return k < 14 ? kNames[k] : "?";
}

std::string Render_Token(const Tok& t) {
  std::string s = Kind_Name(t.kind);
  if (t.kind <= kTokOther) s += ":" + ShowBytes(t.text);
  if (t.kind == kTokWord || t.kind == kTokParaEnd) s += "@" + std::to_string(t.paragraph) + "." + std::to_string(t.word);
  return s;
}

bool Row_Hit(uint16_t paragraph, uint16_t word, void* context) {
  const auto* hits = static_cast<const std::set<std::pair<int, int>>*>(context);
  return hits->count({paragraph, word}) != 0;
}

std::string Render(const Row& row) {
  if (row.show == Show::kKey) {
    ShortString w(row.input);
    Line_Word_To_Key(w, kKeyMax);
    return w.str();
  }
  if (!test::OpenForTest(InputFixture("row.txt", row.input), row.format, row.options)) return "(not open)";
  std::string out;
  const auto join = [&](const std::string& s, const char* sep) { out += (out.empty() ? "" : sep) + s; };
  switch (row.show) {
    case Show::kCodes:
      for (int c : test::ReadCodes()) join(std::to_string(c), " ");
      break;
    case Show::kTokens: {
      auto toks = test::ReadTokens();
      ShortString again;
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
      for (size_t i = words.size() >= 2 ? words.size() - 2 : 0; i < words.size(); ++i) join(words[i], "|");
      if (Rdr().word_wrap) join("wrap", "|");
      break;
    }
    case Show::kLines: {
      LinePending pending;
      auto* hits = const_cast<std::set<std::pair<int, int>>*>(&row.hits);
      for (const std::string& l : test::ReadLines(pending, Row_Hit, hits)) join(ShowBytes(l), "|");
      break;
    }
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

TEST(LineLayerTest, CodesTokensKeysAndLinesTable) {
  const test::RawCodes raw;
  const std::string x74(74, 'x'), x70(70, 'x');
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
    const auto classes = cfg.char_class;
    const bool dots = cfg.dot_handling;
    if (row.flags & kDots) {
      cfg.dot_handling = true;
      cfg.char_class['.'] = 2;
    }
    Engine_Settings().keep_tabs = (row.flags & kKeepTabs) != 0;
    EXPECT_EQ(Render(row), row.expect) << row.label;
    cfg.char_class = classes;
    cfg.dot_handling = dots;
    Engine_Settings().keep_tabs = false;
  }
}

}  // namespace
}  // namespace kelm
