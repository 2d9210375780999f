/*
 * Checks the short-string helpers, mostly with tables of cases that one loop runs, so a failure
 * prints the input that caused it. The expected values pin down the edges on which callers depend:
 * positions count from 1 with 0 for absent, negative widths act like 0, and 255 characters is the
 * ceiling. Helpers differ at that ceiling, since appending refuses the whole text while quoting
 * and padding stop at 255. The last test covers the checksum, whose expected values are worked out
 * independently of the function.
 */
#include "engine/core/strings/string_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/strings/numbers.h"

namespace kelm {
namespace {

TEST(StringUtilsTest, StrPos) {
  struct Case {
    std::string sub, text;
    int pos;
  };
  // The last case builds its texts with explicit lengths because a plain literal would end at the
  // NUL. It shows that a zero byte is searched for like any other character.
  const Case cases[] = {{"", "", 1},     {"", "abc", 1},   {"b", "abc", 2},   {"abc", "abc", 1},
                        {"c", "abcc", 3}, {"d", "abc", 0},  {"abcd", "abc", 0}, {"a", "", 0},
                        {std::string("\0", 1), std::string("a\0", 2), 2}};
  for (const Case& c : cases) EXPECT_EQ(Str_Pos(c.sub, c.text), c.pos) << c.sub << "|" << c.text;
}

TEST(StringUtilsTest, StrFromPChar) {
  EXPECT_EQ(Str_From_PChar(nullptr).str(), "");
  EXPECT_EQ(Str_From_PChar("abc").str(), "abc");
  const std::string long_text(300, 'x');
  EXPECT_EQ(Str_From_PChar(long_text.c_str()).size(), 255u);
}

TEST(StringUtilsTest, AppendRefusesBeyond255) {
  ShortString s(std::string(200, 'a'));
  // 200 + 60 is 260, so nothing is appended, not even the 55 characters that would fit. The next
  // append brings exactly those 55 and is accepted.
  Str_Append(s, std::string(60, 'b'));
  EXPECT_EQ(s.str(), std::string(200, 'a'));
  Str_Append(s, std::string(55, 'b'));
  EXPECT_EQ(s.size(), 255u);
  Str_Append(s, "");
  EXPECT_EQ(s.size(), 255u);
  Str_Append_Char(s, 'c');
  EXPECT_EQ(s.back(), 'b');
  ShortString t("ab");
  Str_Append_Char(t, 'c');
  EXPECT_EQ(t.str(), "abc");
}

TEST(StringUtilsTest, CountNoun) {
  struct Case {
    int32_t n;
    std::string noun, text;
  };
  // For 1 the noun loses its last character, for 0 the number becomes "No", and -1 keeps the
  // plural. The noun's own leading blank stays, hence the two blanks in "1  byte".
  const Case cases[] = {{1, "hits", "1 hit"},   {0, "hits", "No hits"},    {5, "hits", "5 hits"},
                        {-1, "hits", "-1 hits"}, {1, " bytes", "1  byte"}, {2172, "words", "2172 words"}};
  for (const Case& c : cases) EXPECT_EQ(Str_Count_Noun(c.n, c.noun).str(), c.text) << c.n;
}

TEST(StringUtilsTest, RightCountLastPos) {
  EXPECT_EQ(Str_Right("abcdef", 2).str(), "ef");
  EXPECT_EQ(Str_Right("ab", 5).str(), "ab");
  EXPECT_EQ(Str_Right("ab", 0).str(), "");
  EXPECT_EQ(Str_Right("ab", -3).str(), "");
  EXPECT_EQ(Str_Count_Char("a.b.c.", '.'), 3);
  EXPECT_EQ(Str_Count_Char("", '.'), 0);
  EXPECT_EQ(Str_Last_Pos("a\\b\\c", '\\'), 4);
  EXPECT_EQ(Str_Last_Pos("abc", '\\'), 0);
}

TEST(StringUtilsTest, Quotes) {
  struct Case {
    std::string in, unquoted, quoted;
  };
  // A pair of quotes alone is too short to be unquoted. Quoting looks for a blank and not for
  // existing quotes, so a quoted "a b" gets a second pair.
  const Case cases[] = {
      {"\"\"", "\"\"", "\"\""},
      {"\"a\"", "a", "\"a\""},
      {"\"a b\"", "a b", "\"\"a b\"\""},
      {"\"", "\"", "\""},
      {"abc", "abc", "abc"},
      {"a b", "a b", "\"a b\""},
      {"\"ab", "\"ab", "\"ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str_Unquote(c.in).str(), c.unquoted) << c.in;
    EXPECT_EQ(Str_Quote_If_Blank(c.in).str(), c.quoted) << c.in;
  }
  // Quoting a full text cuts at 255.
  EXPECT_EQ(Str_Quote_If_Blank(std::string(254, ' ')).size(), 255u);
}

enum class Op { kTrim, kFit, kPadLeft, kPadRight };

TEST(StringUtilsTest, TrimFitPad) {
  struct Case {
    Op op;
    std::string in;
    int n;
    std::string out;
  };
  // Fitting " abc " to 3 cuts first, to " ab", then trims to "ab" and pads to "ab "; trimming
  // first would give "abc". The trim rows do not use n.
  const Case cases[] = {
      {Op::kTrim, "  a b  ", 0, "a b"},  {Op::kTrim, "\ta \t", 0, "\ta \t"}, {Op::kTrim, "   ", 0, ""},
      {Op::kTrim, "", 0, ""},            {Op::kFit, " abc ", 3, "ab "},      {Op::kFit, "ab", 4, "ab  "},
      {Op::kFit, "abcdef", 3, "abc"},    {Op::kFit, "abc", 0, ""},           {Op::kFit, "abc", -2, ""},
      {Op::kPadLeft, "abcdef", 3, "abcdef"}, {Op::kPadLeft, "ab", 4, "  ab"}, {Op::kPadLeft, "", 2, "  "},
      {Op::kPadRight, "abcdef", 3, "abc"},   {Op::kPadRight, "ab", 4, "ab  "}, {Op::kPadRight, "ab", -1, ""},
  };
  for (const Case& c : cases) {
    ShortString r;
    switch (c.op) {
      case Op::kTrim: r = Str_Trim(c.in); break;
      case Op::kFit: r = Str_Fit_Width(c.in, c.n); break;
      case Op::kPadLeft: r = Str_Pad_Left(c.in, c.n); break;
      case Op::kPadRight: r = Str_Pad_Right(c.in, c.n); break;
    }
    EXPECT_EQ(r.str(), c.out) << static_cast<int>(c.op) << " [" << c.in << "] " << c.n;
  }
  EXPECT_EQ(Str_Pad_Left("a", 1000).size(), 255u);
  EXPECT_EQ(Str_Pad_Right("a", 1000).size(), 255u);
}

TEST(StringUtilsTest, Checksum) {
  // Byte i, counted from 1, is shifted left by 4 * (i % 6) bits: 97 << 4 is 1552, 98 << 8 is 25088
  // and 99 << 12 is 405504, together 432144.
  EXPECT_EQ(Str_Checksum("abc", 3), 432144u);
  EXPECT_EQ(Str_Checksum("abc", 0), 0u);
  EXPECT_EQ(Str_Checksum("abc", -4), 0u);
  EXPECT_EQ(Str_Checksum(nullptr, 5), 0u);
  // Position 6 is shifted by 0, position 5 by 20 bits; bytes are unsigned.
  const unsigned char six[6] = {0, 0, 0, 0, 0xFF, 0xFF};
  EXPECT_EQ(Str_Checksum(six, 6), (0xFFu << 20) + 0xFFu);
  // The sum wraps modulo 2^32.
  std::string big(100000, '\xff');
  uint64_t want = 0;
  // The 64-bit total reaches about 4.75e12, far above 32 bits, so the cast below does the
  // reduction that the function must match.
  for (int i = 1; i <= 100000; ++i) want += uint64_t{0xFF} << (4 * (i % 6));
  EXPECT_EQ(Str_Checksum(big.data(), 100000), static_cast<uint32_t>(want));
}

}  // namespace
}  // namespace kelm
