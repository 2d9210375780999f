/*
 * Checks the integer parses and the number formatters against tables of cases. Each loop prints
 * the input with a failed expectation, so a broken row can be found without a debugger. The parse
 * tables pin down the error position as well as the value, because callers tell success from
 * failure by it.
 */
#include "engine/core/strings/numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm {
namespace {

TEST(NumbersTest, StrValLong) {
  struct Case {
    std::string text;
    int32_t value;
    int16_t pos;
  };
  // An overflow is reported at the digit that causes it: both "2147483648" and "99999999999" stop
  // at 10, although the second has a digit more. A tab is not skipped as a blank is.
  const Case cases[] = {
      {" 42", 42, 0},          {"4x2", 0, 2},          {"", 0, 1},
      {"0", 0, 0},             {"-17", -17, 0},        {"+17", 17, 0},
      {"$FF", 255, 0},         {"$ff", 255, 0},        {"xFF", 255, 0},
      {"XfF", 255, 0},         {"0x1f", 31, 0},        {"0X1F", 31, 0},
      {"-$10", -16, 0},        {"$FFFFFFFF", -1, 0},   {"$100000000", 0, 10},
      {"2147483647", 2147483647, 0}, {"2147483648", 0, 10}, {"-2147483648", INT32_MIN, 0},
      {"-2147483649", 0, 11},  {"99999999999", 0, 10}, {"-", 0, 2},
      {"+", 0, 2},             {"$", 0, 2},            {"   ", 0, 4},
      {"42 ", 0, 3},           {"4 2", 0, 2},          {"$1G", 0, 3},
      {"12a", 0, 3},           {"--1", 0, 2},          {"0x", 0, 3},
      {"007", 7, 0},           {"\t1", 0, 1},
  };
  for (const Case& c : cases) {
    // Starts from values no row expects, so an output left unwritten shows up.
    int32_t v = 12345;
    int16_t pos = -1;
    Str_Val_Long(c.text, v, pos);
    EXPECT_EQ(pos, c.pos) << "[" << c.text << "]";
    EXPECT_EQ(v, c.value) << "[" << c.text << "]";
  }
}

TEST(NumbersTest, StrValIntKeepsTheLow16Bits) {
  // "$1FFFF" is 131071, whose low 16 bits are all set, hence -1.
  const std::pair<std::string, int16_t> cases[] = {
      {"65537", 1}, {"32768", -32768}, {"-1", -1}, {"$1FFFF", -1}, {"300", 300}};
  for (const auto& [text, want] : cases) {
    int16_t v = 0, pos = -1;
    Str_Val_Int(text, v, pos);
    EXPECT_EQ(pos, 0) << text;
    EXPECT_EQ(v, want) << text;
  }
}

TEST(NumbersTest, StrToInt) {
  struct Case {
    std::string text;
    bool ok;
    int32_t value;
  };
  // The 25 blanks fill the 20 characters that are read, so the "5" is never seen. The long number
  // is cut to 20 digits and still overflows, which gives 0 rather than -1066.
  const Case cases[] = {
      {"   ", false, -1066}, {"", false, -1066}, {" 42 ", true, 42},  {"4x", false, 0},
      {"-7", true, -7},      {"$10", true, 16},  {std::string(25, ' ') + "5", false, -1066},
      {"12345678901234567890123", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = 99;
    EXPECT_EQ(Str_To_Int(c.text, v), c.ok) << "[" << c.text << "]";
    EXPECT_EQ(v, c.value) << "[" << c.text << "]";
  }
}

TEST(NumbersTest, DecimalTexts) {
  struct Case {
    int64_t n;
    int width;
    bool zero;
    std::string text;
  };
  // A width of -3 counts as 0, and a text wider than its field comes back whole.
  const Case cases[] = {
      {-5, 4, true, "00-5"},  {12345, 2, true, "12345"}, {7, 2, true, "07"},   {7, 3, false, "  7"},
      {0, 0, false, "0"},     {-12, 2, false, "-12"},    {5, -3, true, "5"},   {123, 3, true, "123"},
  };
  for (const Case& c : cases) EXPECT_EQ(Str_From_Int_Width(c.n, c.width, c.zero).str(), c.text) << c.n;
  EXPECT_EQ(Str_From_Int(-2147483648LL).str(), "-2147483648");
  EXPECT_EQ(Str_From_Int(0).str(), "0");
  // The width is clamped to what a ShortString can hold.
  EXPECT_EQ(Str_From_Int_Width(1, 1000, false).size(), 255u);
}

TEST(NumbersTest, HexTexts) {
  EXPECT_EQ(Hex_Word(242).str(), "00F2");
  EXPECT_EQ(Hex_Long(65536).str(), "00010000");
  // The top bit is set here; the text must show the pattern and no sign.
  EXPECT_EQ(Hex_Long(0xDEADBEEF).str(), "DEADBEEF");
  EXPECT_EQ(Hex_Byte(0x0A).str(), "0A");
  EXPECT_EQ(Hex_Byte(0xFF).str(), "FF");
  EXPECT_EQ(Hex_Word(0xFFFF).str(), "FFFF");
  EXPECT_EQ(Hex_Word(0).str(), "0000");
}

TEST(NumbersTest, HexAllDigits) {
  // Only decimal digits pass, so "12A" fails in spite of the function's name.
  const std::pair<std::string, bool> cases[] = {
      {"", true}, {"0123456789", true}, {"12A", false}, {" 1", false}, {"-1", false}, {"\xb2", false}};
  for (const auto& [text, want] : cases) EXPECT_EQ(Hex_All_Digits(text), want) << text;
}

}  // namespace
}  // namespace kelm
