// Properties of the line layer over random documents of every reader family:
// reading resumes exactly at the checkpoint of any display line, and the word
// positions counted while indexing (the token stream) are the positions that
// browsing marks in its display lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/input/input_test_support.h"
#include "engine/core/error.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"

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
  // The generator is seeded with this number alone, so one seed gives the same document on each
  // run and a failing case can be repeated from its trace line.
  explicit DocumentMaker(uint32_t seed) : rng_(seed) {}

  // The size is a lower bound: pieces are added whole, so the last one may carry the text past it.
  std::string Make(int format, size_t size) {
    std::string s;
    while (s.size() < size) s += Piece(format);
    if (Pick(4) == 0 && (format == 40 || format == 49 || format == 50)) s += "<unclosed tag";
    return s;
  }

 private:
  // Draws from 0 to n - 1; n must be above 0 because it is the divisor. Pick(4) == 0 comes up
  // about once in four draws.
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  std::string Letters(int n) {
    std::string w;
    for (int i = 0; i < n; ++i) w += static_cast<char>(Pick(5) == 0 ? '0' + Pick(10) : 'a' + Pick(26));
    return w;
  }

  std::string Text_Piece() {
    // Numbers 0 to 16 pick one special piece each and 17 to 23 fall to the default, so about 7
    // pieces in 24 are ordinary words with a blank after them.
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
      case 5: return "<script>var x = y < 2 && z;</script>";
      case 6: return "<pre>  keep\n   this  </pre>";
      case 7: return "&amp;";
      case 8: return "&eacute;";
      case 9: return "&#233;";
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
        // A brace list has no closing zero byte, so sizeof is exactly the number of codes, 10, and
        // a code added here is drawn without another change.
        static const char kControls[] = {2, 3, 4, 5, 7, 8, 9, 12, 13, 14};
        if (Pick(12) == 0) return std::string(1 + Pick(5), '\x0e');  // runs for the spacing counter
        if (Pick(4) == 0) return std::string(1, kControls[Pick(sizeof kControls)]);
        return Text_Piece();
      }
      default:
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
  for (const test::Tok& t : test::ReadTokens())
    if (t.kind == kTokWord) words.push_back({t.paragraph, t.word, t.text});
  return words;
}

// Which words browsing marks: every third by a hash of the position, or all.
struct Marks {
  bool all = false;
  // 31 and 7 both leave 1 when divided by 3, so this picks words whose paragraph plus word is a
  // multiple of 3: words 2, 5, 8 of paragraph 1, but 1, 4, 7 of paragraph 2. A paragraph count
  // that is off by one therefore moves the marks.
  static bool Chosen(uint16_t p, uint16_t w) { return ((p * 31u + w * 7u) % 3u) == 0; }
};
bool Mark_Hit(uint16_t paragraph, uint16_t word, void* context) {
  return static_cast<Marks*>(context)->all || Marks::Chosen(paragraph, word);
}

// The texts between the hit marks 6 and 2 of display lines.
std::vector<std::string> Marked_Texts(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != 6) continue;
      // The search starts after the 6, so the 2 codes in the line prefix are not taken for an end
      // mark. In {2}{16}{0}{2}{6}def{2} the 6 is at index 4 and the closing 2 at 8, which gives 8
      // - 4 - 1 = 3 characters from index 5.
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
      // The options are left out of the seed, so the cases of one format read the same six texts
      // and differ only in how the line layer treats them.
      DocumentMaker maker(seed * 7919 + static_cast<uint32_t>(c.format));
      const ShortString path = InputFixture("doc.txt", maker.Make(c.format, 2500 + 500 * seed));

      ASSERT_TRUE(test::OpenForTest(path, c.format, c.options));
      const std::vector<Word> words = Indexed_Words();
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
        // The reader's own position would not do here: when a token did not fit, the reader is
        // already past it and the token waits in pending for the next line.
        starts.push_back(pending.line_start);
        pages.push_back(Rdr().PageNumber);
      }
      ASSERT_GT(lines.size(), 10u);
      EXPECT_EQ(Marked_Texts(lines), chosen);

      // From the checkpoint of any line the same lines follow, hits included.
      for (size_t i = 0; i < lines.size(); ++i) {
        Line_Restore_Checkpoint(starts[i]);
        LinePending p;
        // A fresh LinePending assumes a paragraph start. For a line that continues a paragraph
        // this has to be switched off, or its prefix would differ from the first reading.
        p.paragraph_start = lines[i][1] == 16;
        // Every 17th start is followed to the end of the document and the others for at most 3
        // lines, which limits the rereading. The last three starts reach the end as well, so they
        // also take the end check below.
        const size_t stop = (i % 17 == 0) ? lines.size() : std::min(lines.size(), i + 3);
        for (size_t k = i; k < stop; ++k) {
          ASSERT_TRUE(Line_Read_Display_Line(line, p, kLineMax, Mark_Hit, &some)) << "line " << k << " from " << i;
          ASSERT_EQ(test::ShowBytes(line.view()), test::ShowBytes(lines[k]))
              << "line " << k << " from " << i << " " << Err_Text_String();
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
  // 13 cases times 6 seeds; a case or seed added above changes this number.
  EXPECT_EQ(documents, 78);
}

}  // namespace
}  // namespace kelm
