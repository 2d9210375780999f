/*
 * Checks the engine's casing and default character classes against fixed expected codes. Chr_Upper
 * depends on both the configuration language and the ANSI code page, so its test sets these anew
 * for each row, while the tables and the Cp_ functions are checked directly, without a language.
 * The fixture gives each test its own state set, and the code pages are put back afterwards.
 */
#include "engine/core/code_pages/char_tables.h"

#include <gtest/gtest.h>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/instance_state.h"
#include "engine/core/code_pages/language.h"

namespace kelm {
namespace {

class CharTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCurrentStateSet(&set_); }
  // The state set is detached here because set_ is destroyed after TearDown; otherwise the current
  // pointer would outlive it. The code pages have their own reset, so that a page chosen in one
  // test does not carry over to the next.
  void TearDown() override {
    SetCurrentStateSet(nullptr);
    Sys_Set_Code_Pages(0, 0);
  }
  StateSet set_;
};

// One row says that under this language and ANSI code page, in is upper-cased to out. For example
// 0xE9 under 1252 gives 0xC9 for the European language, but a plain E (0x45) when accents are
// insignificant.
struct UpperCase {
  int16_t lang;
  int ansi_cp;
  uint8_t in, out;
};

TEST_F(CharTablesTest, ChrUpperByLanguageAndCodePage) {
  const UpperCase cases[] = {
      {kLangEuropean, kCp1252, 'a', 'A'},         {kLangEuropean, kCp1252, 'z', 'Z'},
      {kLangEuropean, kCp1252, '{', '{'},         {kLangEuropean, kCp1252, '1', '1'},
      {kLangEuropean, kCp1252, 0xE9, 0xC9},       {kLangInsignifAccents, kCp1252, 0xE9, 0x45},
      {kLangEuropean, kCp1252, 0x9A, 0x8A},       {kLangEuropean, kCp1252, 0x9C, 0x8C},
      {kLangEuropean, kCp1252, 0x9E, 0x8E},       {kLangEuropean, kCp1252, 0xFF, 0x9F},
      {kLangEuropean, kCp1252, 0x8E, 0x8E},       {kLangEuropean, kCp1252, 0x9F, 0x9F},
      {kLangEuropean, kCp1252, 0xF7, 0xF7},       {kLangEuropean, kCp1252, 0xDF, 0xDF},
      {kLangEuropean, kCp1252, 0xF8, 0xD8},       {kLangEuropean, kCp1252, 0xFE, 0xDE},
      // z with caron folds to Z as s with caron folds to S
      {kLangInsignifAccents, kCp1252, 0x9E, 0x5A}, {kLangInsignifAccents, kCp1252, 0x8E, 0x5A},
      {kLangInsignifAccents, kCp1250, 0x9E, 0x5A},
      // one entry of every row of the folding table
      {kLangInsignifAccents, kCp1252, 0x8A, 0x53}, {kLangInsignifAccents, kCp1252, 0x9F, 0x59},
      {kLangInsignifAccents, kCp1252, 0xA5, 0xA5}, {kLangInsignifAccents, kCp1252, 0xB5, 0x55},
      {kLangInsignifAccents, kCp1252, 0xC6, 0xC6}, {kLangInsignifAccents, kCp1252, 0xC7, 0x43},
      {kLangInsignifAccents, kCp1252, 0xD0, 0x44}, {kLangInsignifAccents, kCp1252, 0xDE, 0x50},
      {kLangInsignifAccents, kCp1252, 0xDF, 0x42}, {kLangInsignifAccents, kCp1252, 0xE6, 0xC6},
      {kLangInsignifAccents, kCp1252, 0xF7, 0xF7}, {kLangInsignifAccents, kCp1252, 0xFF, 0x59},
      {kLangInsignifAccents, kCp1252, 'q', 'Q'},
      // and of the 1250 table
      {kLangInsignifAccents, kCp1250, 0x8C, 0x53}, {kLangInsignifAccents, kCp1250, 0x8D, 0x54},
      {kLangInsignifAccents, kCp1250, 0x9F, 0x5A}, {kLangInsignifAccents, kCp1250, 0xA3, 0x4C},
      {kLangInsignifAccents, kCp1250, 0xB9, 0x41}, {kLangInsignifAccents, kCp1250, 0xBE, 0x4C},
      {kLangInsignifAccents, kCp1250, 0xC0, 0x52}, {kLangInsignifAccents, kCp1250, 0xCF, 0x44},
      {kLangInsignifAccents, kCp1250, 0xD8, 0x52}, {kLangInsignifAccents, kCp1250, 0xDE, 0x54},
      {kLangInsignifAccents, kCp1250, 0xE5, 0x4C}, {kLangInsignifAccents, kCp1250, 0xF2, 0x4E},
      {kLangInsignifAccents, kCp1250, 0xFF, 0xFF}, {kLangInsignifAccents, kCp1250, 0xF7, 0xF7},
      // other languages use the plain table, whatever the code page
      {kLangEuropean, kCp1250, 0xB9, 0xB9},       {kLangJapanese, kCp1252, 0xE9, 0xC9},
      {kLangArabic, kCp1252, 0x9A, 0x8A},
  };
  for (const UpperCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "lang " << c.lang << " cp " << c.ansi_cp << " c 0x"
                                    << std::hex << int(c.in));
    // The order matters to a row: first the pages, then Chr_Init_Code_Pages to take them up, then
    // the language. The result is read after all three, since both language and page decide which
    // table applies.
    Sys_Set_Code_Pages(c.ansi_cp, kCp437);
    Chr_Init_Code_Pages();
    Lang_Set_Config_Language(c.lang);
    EXPECT_EQ(Chr_Upper(c.in), c.out);
    uint8_t map[256];
    // The map is rebuilt in each round, as one made under the previous row's settings would be
    // stale. It must agree with the single-character call, because long texts are upper-cased
    // through it.
    Chr_Upper_Map(map);
    EXPECT_EQ(map[c.in], c.out);
  }
}

// The plain table: the Western code page's upper-casing.
TEST_F(CharTablesTest, PlainTableIsTheWesternUpperCasing) {
  for (int c = 128; c < 256; ++c) {
    int want = c;
    if (c == 0x9A) want = 0x8A;
    if (c == 0x9C) want = 0x8C;
    if (c == 0x9E) want = 0x8E;
    // Lower-case letters here stand 0x20 above their capitals, so 0xE9 gives 0xC9. 0xF7 is the
    // division sign and must stay, or it would turn into the multiplication sign 0xD7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) want = c - 0x20;
    // This code falls outside the rule above: 0xFF - 0x20 would be 0xDF, a different letter. Its
    // capital stands at 0x9F.
    if (c == 0xFF) want = 0x9F;
    EXPECT_EQ(kChrPlainUpperTable[c - 128], want) << c;
  }
}

// The folding tables give a plain letter or keep the code (the ligatures
// AE and OE stay ligatures).
TEST_F(CharTablesTest, FoldingTablesMapOnlyLettersBelow128) {
  for (int i = 0; i < 128; ++i) {
    const uint8_t f = kChrFoldTable[i], g = kChrFold1250Table[i];
    // A code may keep itself, become A to Z, or become one of the two capital ligatures, as 0xE6
    // becomes 0xC6. The 1250 table checked next has no such exception.
    EXPECT_TRUE(f == 128 + i || (f >= 'A' && f <= 'Z') || f == 0xC6 || f == 0x8C) << i;
    EXPECT_TRUE(g == 128 + i || (g >= 'A' && g <= 'Z')) << i;
  }
}

// Expected upper and lower forms of one code c in code page cp. A code without case, such as 0xD7
// in 1252, has the same value in all three places.
struct CaseCase {
  int cp;
  uint8_t c, upper, lower;
};

TEST_F(CharTablesTest, CodePageCasing) {
  // Unlike Chr_Upper with the plain table, these functions follow the page given: 0xB9 stays under
  // 1252 rules but becomes 0xA5 in 1250. In the double-byte pages 932 and 949 the rows expect
  // codes above 127 unchanged, since such a byte can be half of a character; ASCII letters still
  // change.
  const CaseCase cases[] = {
      {kCp1252, 'a', 'A', 'a'},   {kCp1252, 'M', 'M', 'm'},   {kCp1252, 0x9E, 0x8E, 0x9E},
      {kCp1252, 0x8E, 0x8E, 0x9E}, {kCp1252, 0xFF, 0x9F, 0xFF}, {kCp1252, 0x9F, 0x9F, 0xFF},
      {kCp1252, 0xDF, 0xDF, 0xDF}, {kCp1252, 0xB5, 0xB5, 0xB5}, {kCp1252, 0xF7, 0xF7, 0xF7},
      {kCp1252, 0xD7, 0xD7, 0xD7}, {kCp1252, 0xC9, 0xC9, 0xE9}, {kCp1252, 0x9D, 0x9D, 0x9D},
      {kCp1250, 0xB9, 0xA5, 0xB9}, {kCp1250, 0xA5, 0xA5, 0xB9}, {kCp1250, 0x9D, 0x8D, 0x9D},
      {kCp1250, 0xBE, 0xBC, 0xBE}, {kCp1250, 0xFF, 0xFF, 0xFF}, {kCp1250, 0xB3, 0xA3, 0xB3},
      {kCp932, 'a', 'A', 'a'},     {kCp932, 0xE9, 0xE9, 0xE9},  {kCp949, 0xC9, 0xC9, 0xC9},
  };
  for (const CaseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "cp " << c.cp << " c 0x" << std::hex << int(c.c));
    EXPECT_EQ(Cp_Upper_Char(c.cp, c.c), c.upper);
    EXPECT_EQ(Cp_Lower_Char(c.cp, c.c), c.lower);
  }
}

// Upper and lower casing of the single-byte pages are inverse on letters.
TEST_F(CharTablesTest, CodePageCasingRoundTrips) {
  for (int cp : {kCp1252, kCp1250}) {
    for (int c = 0; c < 256; ++c) {
      const uint8_t u = Cp_Upper_Char(cp, static_cast<uint8_t>(c));
      // Codes that upper-casing leaves alone are skipped, among them capitals, digits and letters
      // without a one-byte capital such as 0xDF. For the rest, two small letters sharing a capital
      // would fail, as the way back can reach just one of them.
      if (u != c) {
        EXPECT_EQ(Cp_Lower_Char(cp, u), c) << cp << " " << c;
      }
    }
  }
}

TEST_F(CharTablesTest, ChrLowerFollowsTheAnsiCodePage) {
  EXPECT_EQ(Chr_Lower(uint8_t{'A'}), 'a');
  EXPECT_EQ(Chr_Lower(uint8_t{0xC9}), 0xE9);
  EXPECT_EQ(Chr_Lower(uint8_t{0x9F}), 0xFF);
  // The same code is tried under both pages: it has no lower case here, but after the switch to
  // 1250 below it is a capital whose small letter is 0xB9.
  EXPECT_EQ(Chr_Lower(uint8_t{0xA5}), 0xA5);
  Sys_Set_Code_Pages(kCp1250, kCp437);
  Chr_Init_Code_Pages();
  EXPECT_EQ(Chr_Lower(uint8_t{0xA5}), 0xB9);
}

TEST_F(CharTablesTest, DefaultCharacterClasses) {
  uint8_t classes[256];
  Chr_Default_Classes(classes);
  int significant = 0, insignificant = 0;
  for (int c = 0; c < 256; ++c) {
    // Each comparison adds 1 when true. Counting all 256 codes catches a stray class on a code
    // that the list of samples below does not name.
    significant += classes[c] == kClassSignificant;
    insignificant += classes[c] == kClassInsignificant;
  }
  // 10 digits, 52 letters, the 7 letters of 128..159, 23 + 31 + 8 upper-half letters.
  EXPECT_EQ(significant, 10 + 52 + 7 + 23 + 31 + 8);
  // These six are 39, 47, 95, 96, 145 and 146, all listed below. With 131 significant codes, 119
  // remain as separators.
  EXPECT_EQ(insignificant, 6);
  // The samples sit at the edges of the letter ranges: 215 and 247 are separators that split the
  // upper half into 192 to 214, 216 to 246 and 248 to 255, which gives the 23, 31 and 8 counted
  // above.
  const std::pair<int, int> cases[] = {{'0', 2}, {'Z', 2}, {'z', 2},   {' ', 0},   {'.', 0},
                                       {39, 1},  {47, 1},  {95, 1},    {96, 1},    {145, 1},
                                       {146, 1}, {138, 2}, {140, 2},   {142, 2},   {154, 2},
                                       {156, 2}, {158, 2}, {159, 2},   {141, 0},   {157, 0},   {191, 0},   {192, 2},
                                       {215, 0}, {216, 2}, {247, 0},   {255, 2},   {0, 0}};
  for (auto [c, cls] : cases) EXPECT_EQ(classes[c], cls) << c;
}

}  // namespace
}  // namespace kelm
