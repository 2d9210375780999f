/*
 * Checks the display line cache against small text documents whose lines and word positions are
 * known beforehand. A test builds such a document, turns chosen words into references and opens it
 * through the fixture, which prepares the reader, resets the cache, hands over the hits and scans
 * for checkpoints, in that order. It then reads lines in various orders and compares the visible
 * text and the marked runs with the source. The counter of built lines tells a line served from
 * the cache from one that had to be re-read.
 */
#include "engine/retrieval/browse/display_line_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "platform/fs/drive_map.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// A generated text document whose word positions the test knows: source
// line i is display line i (each fits one display line); a blank line ends
// a paragraph and is a display line of its own.
struct Doc {
  std::vector<std::string> lines;
  // Positions count from 1, and the word number starts again in each paragraph. They must agree
  // with the reader's own count, because hits are matched by position and not by text.
  struct Word {
    std::string text;
    uint16_t paragraph, word;
    int32_t line;  // 1-based
  };
  std::vector<Word> words;

  std::string Text() const {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
  }
  // Docline_Set_Hits takes its references in descending order, so they are sorted here and the
  // indices may be given in any order.
  std::vector<TReference> RefsOf(const std::vector<size_t>& word_indices) const {
    std::vector<TReference> refs;
    for (size_t i : word_indices) refs.push_back({1, words[i].paragraph, words[i].word});
    std::sort(refs.begin(), refs.end(), [](const TReference& a, const TReference& b) { return Ref_Key(a) > Ref_Key(b); });
    return refs;
  }
  size_t First(int32_t line) const {
    for (size_t i = 0; i < words.size(); ++i)
      if (words[i].line == line) return i;
    ADD_FAILURE() << "no word in line " << line;
    return 0;
  }
};

Doc Make_Doc(int32_t line_count, uint32_t seed = 11) {
  static const char* kWords[] = {"alpha", "beta", "gamma", "delta", "omega", "kappa", "sigma", "theta"};
  Doc d;
  uint16_t paragraph = 1, word = 0;
  for (int32_t i = 1; i <= line_count; ++i) {
    if (i % 9 == 0) {  // a blank line: paragraph end
      d.lines.emplace_back();
      if (word != 0) ++paragraph;
      word = 0;
      continue;
    }
    std::string l;
    seed = seed * 1103515245 + 12345;
    const int n = 2 + static_cast<int>((seed >> 16) % 5);
    for (int k = 0; k < n; ++k) {
      seed = seed * 1103515245 + 12345;
      const std::string w = std::string(kWords[(seed >> 16) % 8]) + std::to_string(i % 7);
      if (!l.empty()) l += ' ';
      l += w;
      d.words.push_back({w, paragraph, ++word, i});
    }
    d.lines.push_back(l);
  }
  return d;
}

// The document is opened by its Windows path, so the native temporary path is converted.
ShortString Write(const std::string& text) {
  const std::string p = test::MakeTempDir() + "/doc.txt";
  test::WriteFile(p, text);
  return ShortString(*plat::NativeToWin(p));
}

// The visible text of a display line: the 4-byte prefix and marks dropped.
std::string Visible(const ShortString& line) {
  // The lower bound of the loop keeps an empty line in range. The unsigned cast keeps characters
  // above 127, which are negative where char is signed and would be dropped as marks.
  std::string s;
  const std::string_view v = line.view();
  for (size_t i = std::min<size_t>(4, v.size()); i < v.size(); ++i)
    if (static_cast<uint8_t>(v[i]) > 6) s += v[i];
  return s;
}

// The marked runs of a line, in order.
std::vector<std::string> Runs(const ShortString& line) {
  // The search starts behind the 4-byte prefix, so that a prefix byte of value 6 is not taken for
  // a hit mark.
  std::vector<std::string> runs;
  const std::string_view v = line.view();
  for (size_t i = 4; i < v.size(); ++i) {
    if (v[i] != '\x06') continue;
    const size_t e = v.find('\x02', i);
    EXPECT_NE(e, std::string_view::npos);
    runs.emplace_back(v.substr(i + 1, e - i - 1));
    i = e;
  }
  return runs;
}

class LineCacheTest : public ::testing::Test {
 protected:
  void Open(const Doc& d, const std::vector<TReference>& hits = {}) {
    Err_Clear_Text();
    Err_Set_Flag(false);
    // A fresh state drops whatever an earlier document left in the reader; the format and options
    // must therefore be set after it.
    Rdr() = ReaderState{};
    Rdr().Format = 2;
    Rdr().Options = 0;
    ASSERT_EQ(Line_Open_Document(Write(d.Text())), 0);
    // A failed ASSERT leaves Open before this point, so TearDown closes only a document that was
    // really opened.
    opened_ = true;
    Browse_Reset_Line_Cache(c_);
    Docline_Set_Hits(c_, hits.data(), static_cast<int32_t>(hits.size()));
    Browse_Scan_Checkpoints(c_);
  }
  void TearDown() override {
    if (opened_) Line_Close_Document();
  }
  DisplayLineCache c_;
  bool opened_ = false;
};

TEST_F(LineCacheTest, LinesFollowTheSourceAndJumpsEqualAStraightRead) {
  const Doc d = Make_Doc(3000);
  Open(d);
  ASSERT_EQ(c_.line_count, 3000);
  // 3000 / 18 is 166.7, and the last, partly filled block needs a checkpoint too.
  EXPECT_EQ(c_.checkpoints.size(), 167u);  // one per 18 lines
  std::vector<std::string> straight;
  for (int32_t n = 1; n <= 3000; ++n) {
    const ShortString& l = Docline_Get_Line(c_, n);
    ASSERT_EQ(Visible(l), d.lines[n - 1]) << n;
    straight.push_back(l.str());
  }
  // A paragraph's first line carries the new-paragraph byte.
  EXPECT_EQ(straight[0][1], '\x10');
  EXPECT_EQ(straight[9][1], '\x10');
  EXPECT_EQ(straight[1][1], '\0');
  // Jumps, then reading on; backwards line by line; a scatter.
  for (int32_t n = 1000; n <= 1100; ++n) ASSERT_EQ(Docline_Get_Line(c_, n).str(), straight[n - 1]) << n;
  for (int32_t n = 2999; n >= 2900; --n) ASSERT_EQ(Docline_Get_Line(c_, n).str(), straight[n - 1]) << n;
  for (int32_t n : {17, 18, 19, 1, 3000, 36, 37, 1801, 1800, 5}) ASSERT_EQ(Docline_Get_Line(c_, n).str(), straight[n - 1]) << n;
  // Outside the document: empty.
  EXPECT_TRUE(Docline_Get_Line(c_, 0).empty());
  EXPECT_TRUE(Docline_Get_Line(c_, 3001).empty());
  EXPECT_EQ(Docline_Line_Kind(c_, 3001), kLineBeyond);
  EXPECT_LT(Docline_Line_Kind(c_, 3000), 0);  // the document ends there
}

TEST_F(LineCacheTest, ThirtySixLinesAreCachedAndLineNineteenReadsFromItsCheckpoint) {
  const Doc d = Make_Doc(200);
  Open(d);
  int64_t before = c_.lines_built;
  Docline_Get_Line(c_, 19);
  EXPECT_EQ(c_.lines_built - before, 1);  // checkpoint 2, not lines 1..18

  for (int32_t n = 1; n <= 36; ++n) Docline_Get_Line(c_, n);
  before = c_.lines_built;
  Docline_Get_Line(c_, 1);
  EXPECT_EQ(c_.lines_built, before);  // served from the cache

  for (int32_t n = 1; n <= 37; ++n) Docline_Get_Line(c_, n);
  before = c_.lines_built;
  EXPECT_EQ(Visible(Docline_Get_Line(c_, 1)), d.lines[0]);
  EXPECT_EQ(c_.lines_built - before, 1);  // re-read from checkpoint 1
}

TEST_F(LineCacheTest, HitsAreMarkedInExactlyTheirLines) {
  const Doc d = Make_Doc(400);
  // Every word that ends in 3 is a hit.
  std::vector<size_t> idx;
  for (size_t i = 0; i < d.words.size(); ++i)
    if (d.words[i].text.back() == '3') idx.push_back(i);
  ASSERT_GT(idx.size(), 20u);
  Open(d, d.RefsOf(idx));
  for (int32_t n = 400; n >= 1; --n) {  // backwards: every line re-read through checkpoints
    std::vector<std::string> expect;
    std::string run;
    // Only words of line n are remembered here, so an expected run never reaches over from the
    // line before.
    const Doc::Word* previous = nullptr;
    for (const Doc::Word& w : d.words) {
      if (w.line != n) continue;
      const bool hit = w.text.back() == '3';
      if (hit && previous && previous->text.back() == '3') {
        run += " " + w.text;  // adjacent hits: one run
      } else if (hit) {
        if (!run.empty()) expect.push_back(run);
        run = w.text;
      } else if (!run.empty()) {
        expect.push_back(run);
        run.clear();
      }
      previous = &w;
    }
    // A run that lasts to the end of the line has no following word to close it.
    if (!run.empty()) expect.push_back(run);
    const ShortString& l = Docline_Get_Line(c_, n);
    EXPECT_EQ(Runs(l), expect) << "line " << n;
    EXPECT_EQ(Docline_Line_Has_Hit(c_, n), !expect.empty()) << n;
    EXPECT_EQ(Visible(l), d.lines[n - 1]);
  }
}

// With no blank line between them, the three lines form one paragraph and the words count on from
// 1 to 8. The hits are words 2, 3, 5, 6 and 8: word 4 parts the first two runs, and the comma
// between words 5 and 6 stays inside theirs.
TEST_F(LineCacheTest, APhraseIsOneRunWithoutMarksInside) {
  Doc d;
  d.lines = {"the quick brown fox", "quick, brown", "brown quick"};
  d.words = {{"the", 1, 1, 1}, {"quick", 1, 2, 1}, {"brown", 1, 3, 1}, {"fox", 1, 4, 1},
             {"quick", 1, 5, 2}, {"brown", 1, 6, 2}, {"brown", 1, 7, 3}, {"quick", 1, 8, 3}};
  Open(d, d.RefsOf({1, 2, 4, 5, 7}));
  const std::string l1 = Docline_Get_Line(c_, 1).str();
  EXPECT_NE(l1.find("the \x06quick brown\x02 fox"), std::string::npos) << l1;
  EXPECT_EQ(std::count(l1.begin() + 4, l1.end(), '\x06'), 1);
  EXPECT_EQ(Runs(Docline_Get_Line(c_, 2)), (std::vector<std::string>{"quick, brown"}));
  EXPECT_EQ(Runs(Docline_Get_Line(c_, 3)), (std::vector<std::string>{"quick"}));
}

TEST_F(LineCacheTest, NextAndPreviousHitOnALongDocument) {
  const Doc d = Make_Doc(3000);
  Open(d, d.RefsOf({d.First(5), d.First(100), d.First(2500)}));
  Docline_Get_Line(c_, 5);
  const int64_t before = c_.lines_built;
  EXPECT_EQ(Browse_Line_With_Hit_After(c_, 5), 100);
  // The search jumps to the hit's block: it does not read the 94 lines between.
  EXPECT_LE(c_.lines_built - before, 2 * kLinesPerCheckpoint + 2);
  EXPECT_EQ(Browse_Line_With_Hit_Before(c_, 100), 5);
  EXPECT_EQ(Browse_Line_With_Hit_After(c_, 100), 2500);
  EXPECT_EQ(Browse_Line_With_Hit_Before(c_, 2500), 100);
  EXPECT_EQ(Browse_Line_With_Hit_After(c_, 2500), 0);
  EXPECT_EQ(Browse_Line_With_Hit_Before(c_, 5), 0);
  EXPECT_EQ(Browse_Line_With_Hit_Before(c_, 99999), 2500);  // beyond the end: from the line after the last
  EXPECT_EQ(Browse_Line_With_Hit_After(c_, 0), 5);
  EXPECT_EQ(Browse_Line_With_Hit_After(c_, -7), 5);
  EXPECT_EQ(Browse_Line_With_Hit_After(c_, 1), 5);
  EXPECT_EQ(Browse_Line_With_Hit_Before(c_, 1), 0);
  // The lines read on the way are the straight read's.
  EXPECT_EQ(Visible(Docline_Get_Line(c_, 1000)), d.lines[999]);
}

TEST_F(LineCacheTest, HitAfterLineZeroOnAFirstLineHit) {
  const Doc d = Make_Doc(50);
  Open(d, d.RefsOf({0}));
  EXPECT_EQ(Browse_Line_With_Hit_After(c_, 0), 1);
  EXPECT_EQ(Browse_Line_With_Hit_After(c_, 1), 0);
  EXPECT_EQ(Browse_Line_With_Hit_Before(c_, 2), 1);
}

TEST_F(LineCacheTest, AHitNoLineShowsGivesUpOrEndsAtTheLastLine) {
  const Doc d = Make_Doc(600);
  // A reference past the words of its paragraph: no line ever marks it.
  const Doc::Word& w300 = d.words[d.First(300)];
  const Doc::Word& last = d.words.back();
  struct Case {
    TReference phantom;
    int32_t expect;
  } cases[] = {
      {{1, w300.paragraph, 60000}, 0},    // 36 lines pass without a mark
      {{1, last.paragraph, 60000}, 600},  // the document ends first: its last line
  };
  for (const Case& k : cases) {
    std::vector<TReference> hits = d.RefsOf({d.First(5)});
    hits.insert(hits.begin(), k.phantom);
    Line_Close_Document();
    // Cleared before the next Open, so that TearDown does not close the document a second time if
    // that Open fails.
    opened_ = false;
    Open(d, hits);
    EXPECT_EQ(Browse_Line_With_Hit_After(c_, 5), k.expect);
  }
}

TEST_F(LineCacheTest, PagesOfLines) {
  Doc d;
  // The form feeds end pages 1 and 2, which puts "five" on page 3. The last line is found through
  // line_count, so the test does not depend on how many display lines a form feed makes.
  d.lines = {"one", "two\f", "three", "four\f", "five"};
  Open(d);
  ASSERT_GE(c_.line_count, 5);
  EXPECT_EQ(Docline_Page_Of_Line(c_, 1), 1);
  EXPECT_EQ(Docline_Page_Of_Line(c_, c_.line_count), 3);
  EXPECT_EQ(Docline_Page_Of_Line(c_, 9999), 3);  // beyond the end: the last line's
  EXPECT_TRUE(c_.multi_page);
}

TEST_F(LineCacheTest, HitContextIsWhereTheHitWordStarts) {
  Doc d;
  d.lines = {"aa bb", "cc dd ee"};
  d.words = {{"aa", 1, 1, 1}, {"bb", 1, 2, 1}, {"cc", 1, 3, 2}, {"dd", 1, 4, 2}, {"ee", 1, 5, 2}};
  Open(d, d.RefsOf({1, 3}));
  // Starting from nines shows that a refused call really writes zeros. With two hits, 0, 3 and -1
  // are all out of range.
  int32_t out[3] = {9, 9, 9};
  for (int32_t h : {0, 3, -1}) {
    EXPECT_FALSE(Docline_Hit_Context(c_, h, out));
    EXPECT_EQ(out[0] | out[1] | out[2], 0);
  }
  ASSERT_TRUE(Docline_Hit_Context(c_, 1, out));
  const int32_t first = out[0];
  ASSERT_TRUE(Docline_Hit_Context(c_, 2, out));
  EXPECT_GT(out[0], first);
  // Reading lines afterwards is undisturbed.
  EXPECT_EQ(Visible(Docline_Get_Line(c_, 2)), "cc dd ee");
  EXPECT_EQ(Visible(Docline_Get_Line(c_, 1)), "aa bb");
}

TEST(LineCacheCompareTest, Positions) {
  // The paragraph decides before the word: word 5 of paragraph 1 lies before word 1 of paragraph
  // 2.
  EXPECT_EQ(Docline_Compare_Pos(1, 5, 2, 1), 0);
  EXPECT_EQ(Docline_Compare_Pos(2, 1, 2, 1), 1);
  EXPECT_EQ(Docline_Compare_Pos(2, 2, 2, 1), 2);
  // As a signed 16-bit value 0x8000 would be negative and sort before paragraph 1.
  EXPECT_EQ(Docline_Compare_Pos(0x8000, 0, 1, 0xFFFF), 2);  // unsigned
}

}  // namespace
}  // namespace kelm
