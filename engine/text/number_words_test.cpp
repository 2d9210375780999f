/*
 * Checks the number recogniser by comparing the keys it makes from small token streams. Numbers
 * resets the recogniser, feeds the tokens with their modes and closes the stream, so that a number
 * still open at the end is counted too. Further tests cover the order and length of keys, the two
 * digit helpers, and reloading the word table after a string resource has changed.
 */
#include "engine/text/number_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/strings/string_resources.h"

namespace kelm {
namespace {

struct Tok {
  const char* text;
  int16_t mode;
};

// Feeds a stream and ends it; returns every number completed.
std::vector<std::string> Numbers(const std::vector<Tok>& toks) {
  std::vector<std::string> out;
  Numword_Reset();
  for (const Tok& t : toks)
    if (Numword_Feed(t.text, t.mode)) out.push_back(Numword_Normal_Form().str());
  // A lone 1500 is still open after its own call; the end mode completes it.
  if (Numword_Feed({}, kNumwordEnd)) out.push_back(Numword_Normal_Form().str());
  return out;
}

constexpr int16_t W = kNumwordWord;
constexpr int16_t O = kNumwordOther;

TEST(NumberWords, Table) {
  using V = std::vector<std::string>;
  // In the row 7, THREE-FOUR the first half closes the 7 and starts a new number, which the second
  // half extends to 34. For "-" and 5 the key holds 1000000000 - 5 = 999999995.
  const struct {
    std::vector<Tok> toks;
    V numbers;
  } cases[] = {
      {{{"1500", W}}, V{"#0000001500.000"}},
      {{{"1,500", W}}, V{"#0000001500.000"}},
      {{{"+42", W}}, V{"#0000000042.000"}},
      {{{"TWENTY-FIVE", W}}, V{"#0000000025.000"}},
      {{{"twenty", W}, {"five", W}}, V{"#0000000025.000"}},
      {{{"ONE", W}, {"HUNDRED", W}, {"AND", W}, {"FIVE", W}}, V{"#0000000105.000"}},
      {{{"ONE", W}, {"TWO", W}, {"THREE", W}}, V{"#0000000123.000"}},
      {{{"ONE", W}, {"THOUSAND", W}, {"TWO", W}, {"HUNDRED", W}}, V{"#0000001200.000"}},
      {{{"TWO", W}, {"HUNDRED", W}, {"THOUSAND", W}}, V{"#0000200000.000"}},
      {{{"5", W}, {"MILLION", W}}, V{"#0005000000.000"}},
      {{{"-", O}, {"5", W}}, V{"#-999999995.000"}},
      {{{"-5", W}}, V{"#-999999995.000"}},
      {{{"-150000", W}}, V{"#-999850000.000"}},  // not split at its sign
      {{{"3.25", W}}, V{"#0000000003.250"}},
      {{{"3", W}, {".", O}, {"25", W}}, V{"#0000000003.250"}},
      {{{".", O}, {"5", W}}, V{"#0000000000.500"}},
      {{{"1", W}, {",", O}, {"500", W}}, V{"#0000001500.000"}},  // a thousands group
      {{{"1", W}, {" ", O}, {"5000", W}}, V{"#0000000001.000", "#0000005000.000"}},
      {{{"FIVE", W}, {"TWENTY", W}}, V{"#0000000005.000", "#0000000020.000"}},
      {{{"12", W}, {"CATS", W}}, V{"#0000000012.000"}},
      {{{"7", W}, {"THREE-FOUR", W}}, V{"#0000000007.000", "#0000000034.000"}},
      {{{"CATS", W}}, V{}},
      {{{"1.2.3", W}}, V{}},
      {{{"-", O}}, V{}},
      {{{"99999999999999999999999999999999999999999", W}}, V{"#1000000000000000000"}},
  };
  for (const auto& c : cases) {
    std::string all;
    for (const Tok& t : c.toks) all += std::string(t.text) + "|";
    EXPECT_EQ(Numbers(c.toks), c.numbers) << all;
  }
}

TEST(NumberWords, NormalFormsSortAsNumbers) {
  EXPECT_EQ(Numword_Make_Normal_Form(0).str(), "#0000000000.000");
  // The smallest step below zero lands just under the offset: 1000000000 - 0.001.
  EXPECT_EQ(Numword_Make_Normal_Form(-0.001L).str(), "#-999999999.999");
  EXPECT_LT(Numword_Make_Normal_Form(9).str(), Numword_Make_Normal_Form(10).str());
  EXPECT_LT(Numword_Make_Normal_Form(-10).str(), Numword_Make_Normal_Form(-9).str());
  // 1e300 is clamped to 1e30 first, then its text is cut.
  EXPECT_LE(Numword_Make_Normal_Form(1e300L).size(), kNumberFormMax);
}

TEST(NumberWords, DigitTests) {
  EXPECT_TRUE(Numword_All_Digits("0123"));
  EXPECT_FALSE(Numword_All_Digits("12a"));
  EXPECT_FALSE(Numword_All_Digits(""));
  EXPECT_TRUE(Numword_Is_Grouped_Number("500"));
  // The rows with a point expect it to be the configured decimal separator.
  EXPECT_TRUE(Numword_Is_Grouped_Number("500.25"));
  EXPECT_FALSE(Numword_Is_Grouped_Number("5000"));
  EXPECT_FALSE(Numword_Is_Grouped_Number("50"));
  EXPECT_FALSE(Numword_Is_Grouped_Number("500.2x"));
}

TEST(NumberWords, WordsComeFromTheStringResources) {
  // 65210 is the resource of table entry 5, FIVE. The table loads by itself just once, so the new
  // text takes effect after an explicit reload.
  Res_Set_String(65210, "FUENF");
  Numword_Load_Number_Words();
  EXPECT_EQ(Numbers({{"fuenf", W}}), std::vector<std::string>{"#0000000005.000"});
  EXPECT_TRUE(Numbers({{"FIVE", W}}).empty());
  // The table is static and outlives this test, so the English word is put back for later ones.
  Res_Set_String(65210, "");
  Numword_Load_Number_Words();
  EXPECT_EQ(Numbers({{"FIVE", W}}), std::vector<std::string>{"#0000000005.000"});
}

}  // namespace
}  // namespace kelm
