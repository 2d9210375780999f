#include "engine/core/code_pages/code_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/code_pages/char_tables.h"
#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/instance_state.h"
#include "engine/core/code_pages/language.h"
#include "platform/registry/registry.h"

namespace kelm {
namespace {

class CodePagesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCurrentStateSet(&set_); }
  void TearDown() override {
    SetCurrentStateSet(nullptr);
    Sys_Set_Code_Pages(0, 0);
  }
  StateSet set_;
};

struct LeadCase {
  int16_t lang;
  uint8_t c;
  bool lead;
};

TEST_F(CodePagesTest, LeadBytesByConfigurationLanguage) {
  const LeadCase cases[] = {
      {kLangKorean, 161, true},          {kLangKorean, 160, false},
      {kLangKorean, 255, true},          {kLangChinese, 160, false},
      {kLangChinese, 161, true},         {kLangEuropean, 161, true},
      {kLangInsignifAccents, 128, false}, {kLangJapanese, 128, true},
      {kLangJapanese, 127, false},       {kLangHongKongChinese, 128, true},
      {kLangArabic, 128, true},          {kLangJapanese, 0xB1, true},
  };
  for (const LeadCase& c : cases) {
    Lang_Set_Config_Language(c.lang);
    EXPECT_EQ(Chr_Is_Lead_Byte(c.c), c.lead) << c.lang << " " << int(c.c);
  }
  EXPECT_FALSE(Chr_Is_Trail_Byte(63));
  EXPECT_TRUE(Chr_Is_Trail_Byte(64));
  EXPECT_TRUE(Chr_Is_Trail_Byte(255));
}

TEST_F(CodePagesTest, LeadBytesOfTheCodePages) {
  struct Case {
    int cp;
    uint8_t c;
    bool lead;
  };
  const Case cases[] = {
      {kCp932, 0x80, false}, {kCp932, 0x81, true},  {kCp932, 0x9F, true},  {kCp932, 0xA0, false},
      {kCp932, 0xA1, false}, {kCp932, 0xB1, false}, {kCp932, 0xDF, false}, {kCp932, 0xE0, true},
      {kCp932, 0xFC, true},  {kCp932, 0xFD, false}, {kCp932, 'A', false},  {kCp949, 0x80, false},
      {kCp949, 0x81, true},  {kCp949, 0xFE, true},  {kCp949, 0xFF, false}, {kCp936, 0xA0, true},
      {kCp950, 0x81, true},  {kCp1252, 0xE9, false}, {kCp1250, 0xA1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp_Is_Lead_Byte(c.cp, c.c), c.lead) << c.cp << " " << int(c.c);
}

TEST_F(CodePagesTest, LanguageProperties) {
  const bool mbcs[] = {false, false, true, true, true, true, false, true};
  const bool ideo[] = {false, false, false, true, true, true, false, true};
  for (int lang = 0; lang < 8; ++lang) {
    EXPECT_EQ(Lang_Is_Mbcs(lang), mbcs[lang]) << lang;
    EXPECT_EQ(Lang_Is_Ideographic(lang), ideo[lang]) << lang;
  }
  const int pages[] = {kCp1252, kCp1252, kCp949, kCp936, kCp950, kCp932, kCp1252};
  for (int lang = 0; lang < 7; ++lang) EXPECT_EQ(Lang_Code_Page(lang), pages[lang]) << lang;
}

struct UpperCase {
  int16_t config_lang;
  int16_t index_lang;
  std::string in, out;
};

TEST_F(CodePagesTest, StrUpper) {
  const UpperCase cases[] = {
      // Western casing of the platform: also the letters the plain table keeps.
      {kLangEuropean, kLangEuropean, "abc\xe9\x9e\xff\xdf", "ABC\xc9\x8e\x9f\xdf"},
      {kLangInsignifAccents, kLangInsignifAccents, "caf\xe9", "CAF\xc9"},
      // The byte after a lead byte stays, even a lower-case letter.
      {kLangJapanese, kLangJapanese, "\x82\x61" "a", "\x82\x61" "A"},
      {kLangJapanese, kLangJapanese, "x\x88\x9f" "b", "X\x88\x9f" "B"},
      // Under Japanese every byte from 128 on leads, the katakana included.
      {kLangJapanese, kLangJapanese, "\xb1" "a" "b", "\xb1" "a" "B"},
      {kLangKorean, kLangKorean, "\xb0\x61" "c", "\xb0\x61" "C"},
      // A lead byte of the code page below the engine's 161 keeps its trail too.
      {kLangKorean, kLangKorean, "\x81\x61" "d", "\x81\x61" "D"},
      // A lead byte at the very end.
      {kLangChinese, kLangChinese, "e\xb0", "E\xb0"},
      // Multi-byte configuration before an index is open: the code page's pairs.
      {kLangJapanese, kLangEuropean, "\x82\x61" "f", "\x82\x61" "F"},
  };
  for (const UpperCase& c : cases) {
    Lang_Set_Config_Language(c.config_lang);
    Lang_Set_Index_Language(c.index_lang);
    EXPECT_EQ(Str_Upper(c.in).str(), c.out) << c.in;
  }
}

TEST_F(CodePagesTest, StrUpperUnderCodePage1250) {
  Sys_Set_Code_Pages(kCp1250, kCp437);
  Chr_Init_Code_Pages();
  EXPECT_EQ(Str_Upper("\xb9\x9f\xfe").str(), "\xa5\x8f\xde");
}

TEST_F(CodePagesTest, BuiltInOemTable) {
  const std::pair<int, int> cases[] = {{128, 199}, {129, 252}, {130, 233}, {158, 80}, {179, 166},
                                       {186, 166}, {196, 45},  {205, 45},  {197, 43}, {218, 43},
                                       {201, 43},  {225, 223}, {255, 160}, {159, 131}};
  for (auto [oem, ansi] : cases) EXPECT_EQ(Chr_Oem_To_Ansi_Table()[oem - 128], ansi) << oem;
  // Box drawing becomes plus, minus or the broken bar only.
  for (int c = 179; c <= 218; ++c) {
    const int v = Chr_Oem_To_Ansi_Table()[c - 128];
    EXPECT_TRUE(v == 43 || v == 45 || v == 166) << c;
  }
}

// Where Windows-1252 holds the character of code page 437, the built-in table
// is the exact conversion.
TEST_F(CodePagesTest, BuiltInOemTableAgreesWithTheConversion) {
  for (int c = 128; c < 256; ++c) {
    if (c == 158 || c == 169 || (c >= 176 && c <= 223) || c >= 224) continue;
    std::string out;
    const char in = static_cast<char>(c);
    ASSERT_TRUE(Charset_Convert("CP437", std::string_view(&in, 1), &out, kCp1252));
    ASSERT_EQ(out.size(), 1u) << c;
    EXPECT_EQ(static_cast<uint8_t>(out[0]), Chr_Oem_To_Ansi_Table()[c - 128]) << c;
  }
  for (int c : {225, 230, 241, 246, 248, 250, 253, 255}) {
    std::string out;
    const char in = static_cast<char>(c);
    Charset_Convert("CP437", std::string_view(&in, 1), &out, kCp1252);
    EXPECT_EQ(static_cast<uint8_t>(out[0]), Chr_Oem_To_Ansi_Table()[c - 128]) << c;
  }
}

TEST_F(CodePagesTest, OemToAnsi) {
  EXPECT_EQ(Str_Oem_To_Ansi("\x80\x81 abc\xc4\x82").str(), "\xc7\xfc abc-\xe9");
  EXPECT_EQ(Str_From_Oem("\x80", true).str(), "\xc7");
  EXPECT_EQ(Str_From_Oem("\x80", false).str(), "\x80");
}

// Another ANSI page converts through the platform, box drawing by its shape.
TEST_F(CodePagesTest, OemToAnsiUnderCodePage1250) {
  Sys_Set_Code_Pages(kCp1250, kCp437);
  EXPECT_EQ(Str_Oem_To_Ansi("\x80\xc4\xb3\xc5\xdb\x9e").str(), "\xc7-|+#P");
}

TEST_F(CodePagesTest, SystemCodePagesFromTheMachineSettings) {
  EXPECT_EQ(Sys_Code_Pages().ansi, kCp1252);
  EXPECT_EQ(Sys_Code_Pages().oem, kCp437);
  plat::RegKey key;
  ASSERT_EQ(key.Create(plat::RegRoot::kLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage"),
            plat::kRegOk);
  struct Case {
    const char *acp, *oemcp;
    int ansi, oem;
  };
  const Case cases[] = {{"1250", "852", kCp1250, 852}, {"1252", "850", kCp1252, 850},
                        {"932", "932", kCp932, kCp932}, {"1251", "866", 1251, 866},
                        {"437", "850", kCp1252, 850}, {"x", "99999", kCp1252, kCp437},
                        {"", "-437", kCp1252, kCp437}};
  for (const Case& c : cases) {
    key.WriteString("ACP", c.acp);
    key.WriteString("OEMCP", c.oemcp);
    EXPECT_EQ(Sys_Code_Pages().ansi, c.ansi) << c.acp;
    EXPECT_EQ(Sys_Code_Pages().oem, c.oem) << c.oemcp;
  }
  key.WriteString("ACP", "1250");
  key.WriteString("OEMCP", "437");
  Chr_Init_Code_Pages();
  EXPECT_EQ(Chr_Ansi_Code_Page(), kCp1250);
  // An override wins over the settings.
  Sys_Set_Code_Pages(kCp1252, kCp437);
  EXPECT_EQ(Sys_Code_Pages().ansi, kCp1252);
  Sys_Set_Code_Pages(0, 0);
  EXPECT_EQ(Sys_Code_Pages().ansi, kCp1250);
  key.DeleteValue("ACP");
  key.DeleteValue("OEMCP");
}

TEST_F(CodePagesTest, InitRecordsTheAnsiCodePage) {
  Sys_Set_Code_Pages(kCp1250, kCp437);
  Chr_Init_Code_Pages();
  EXPECT_EQ(Chr_Ansi_Code_Page(), kCp1250);
  // OEM 437 keeps the built-in tables (Y with diaeresis, not 1250's casing of 0x9F).
  EXPECT_EQ(Chr_Upper_Table()[0x9F - 128], 0x9F);
  EXPECT_EQ(Chr_Oem_To_Ansi_Table()[158 - 128], 80);
}

TEST_F(CodePagesTest, InitWithAnotherOemCodePageRebuildsTheTables) {
  Sys_Set_Code_Pages(kCp1252, 850);
  Chr_Init_Code_Pages();
  EXPECT_EQ(Chr_Oem_To_Ansi_Table()[0x9B - 128], 0xF8);  // o with stroke
  EXPECT_EQ(Chr_Oem_To_Ansi_Table()[0x80 - 128], 0xC7);
  EXPECT_EQ(Chr_Upper_Table()[0x9E - 128], 0x8E);  // the platform's casing
  EXPECT_EQ(Str_Oem_To_Ansi("\x9b").str(), "\xf8");
}

TEST_F(CodePagesTest, MarkerKeepsTheBuiltInTables) {
  State<CodePageState>().marker = 'x';
  Sys_Set_Code_Pages(kCp1250, 850);
  Chr_Init_Code_Pages();
  EXPECT_EQ(Chr_Ansi_Code_Page(), kCp1252);
  EXPECT_EQ(Chr_Oem_To_Ansi_Table()[0x9B - 128], 162);
}

TEST_F(CodePagesTest, TablesBelongToTheInstance) {
  Sys_Set_Code_Pages(kCp1250, 850);
  Chr_Init_Code_Pages();
  StateSet other;
  SetCurrentStateSet(&other);
  EXPECT_EQ(Chr_Ansi_Code_Page(), kCp1252);
  EXPECT_EQ(Chr_Upper_Table()[0x9F - 128], 0x9F);
  SetCurrentStateSet(&set_);
  EXPECT_EQ(Chr_Upper_Table()[0x9F - 128], 0x8F);
  EXPECT_EQ(Chr_Ansi_Code_Page(), kCp1250);
}

}  // namespace
}  // namespace kelm

namespace kelm {
namespace {

// One character of a code page, found through the conversion (iconv).
uint8_t ByteOf(int cp, const char* utf8) {
  std::string out;
  EXPECT_TRUE(Charset_Convert("UTF-8", utf8, &out, cp)) << cp << " " << utf8;
  EXPECT_EQ(out.size(), 1u) << cp << " " << utf8;
  return out.empty() ? 0 : static_cast<uint8_t>(out[0]);
}

// Every single-byte Windows ANSI code page: its own casing, letters and
// accent folding, checked against the characters iconv gives for them.
TEST(CodePageCasingTest, EachAnsiCodePageCasesItsOwnLetters) {
  struct Case {
    int cp;
    const char *lower, *upper;
    const char* fold;  // the InsignifAccents key of the lower-case letter; nil: its upper case
  } cases[] = {
      {1250, "ł", "Ł", "L"},  {1250, "ś", "Ś", "S"},  {1250, "ř", "Ř", "R"},  {1250, "ő", "Ő", "O"},
      {1251, "я", "Я", nullptr},    {1251, "ё", "Ё", "Е"},    {1251, "ї", "Ї", "І"},    {1251, "ґ", "Ґ", nullptr},
      {1252, "é", "É", "E"},  {1252, "ÿ", "Ÿ", "Y"},  {1252, "œ", "Œ", nullptr},
      {1253, "α", "Α", nullptr},    {1253, "ά", "Ά", "Α"},    {1253, "ω", "Ω", nullptr},
      {1254, "ş", "Ş", "S"},  {1254, "ğ", "Ğ", "G"},  {1254, "ı", "I", nullptr},    {1254, "ç", "Ç", "C"},
      {1257, "ą", "Ą", "A"},  {1257, "ž", "Ž", "Z"},  {1257, "ė", "Ė", "E"},
      {1258, "ơ", "Ơ", "O"},  {1258, "ư", "Ư", "U"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cp) + " " + c.lower);
    const uint8_t lo = ByteOf(c.cp, c.lower), up = ByteOf(c.cp, c.upper);
    EXPECT_EQ(Cp_Upper_Char(c.cp, lo), up);
    EXPECT_EQ(Cp_Upper_Char(c.cp, up), up);
    if (up >= 128) {
      EXPECT_EQ(Cp_Lower_Char(c.cp, up), lo);
    }
    EXPECT_TRUE(Cp_Is_Alphanumeric(c.cp, lo));
    EXPECT_TRUE(Cp_Is_Alphanumeric(c.cp, up));
    EXPECT_EQ(Cp_Fold_Char(c.cp, lo), c.fold ? ByteOf(c.cp, c.fold) : up);
  }
  // Letters without case, and the marks written inside words, are letters;
  // punctuation and signs are not.
  struct Letter {
    int cp;
    const char* ch;
    bool word;
  } letters[] = {
      {1255, "א", true}, {1255, "ש", true}, {1255, "\u05B8", true}, {1256, "ع", true}, {874, "ก", true},
      {874, "\u0E31", true}, {1258, "\u0301", true}, {1251, "«", false}, {1253, "€", false},
      {1252, "×", false}, {1251, "№", false}, {1255, "₪", false},
  };
  for (const Letter& l : letters) EXPECT_EQ(Cp_Is_Alphanumeric(l.cp, ByteOf(l.cp, l.ch)), l.word) << l.cp << " " << l.ch;
  // The built-in Western table is 1252's own casing.
  for (int c = 128; c < 256; ++c)
    EXPECT_EQ(Cp_Upper_Char(kCp1252, static_cast<uint8_t>(c)), kChrPlainUpperTable[c - 128]) << c;
  // The double-byte code pages have no single-byte case beyond ASCII.
  EXPECT_EQ(Cp_Upper_Char(kCp932, 0xB1), 0xB1);
  EXPECT_EQ(Cp_Upper_Char(kCp936, 'a'), 'A');
  for (int cp : {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258})
    EXPECT_TRUE(Cp_Is_Ansi_Code_Page(cp)) << cp;
  for (int cp : {0, 437, 850, 866, 1200, 65001}) EXPECT_FALSE(Cp_Is_Ansi_Code_Page(cp)) << cp;
}

// An open index's code page rules the casing and the text, whatever the
// machine's; a header without one (0) is 1252.
TEST_F(CodePagesTest, TheOpenIndexCodePageRulesTheText) {
  Sys_Set_Code_Pages(1251, 866);
  Chr_Init_Code_Pages();
  EXPECT_EQ(Engine_Code_Page(), 1251);
  EXPECT_EQ(Chr_Upper(static_cast<uint8_t>(0xFF)), 0xDF);  // я
  Chr_Set_Index_Code_Page(0);
  EXPECT_EQ(Chr_Text_Code_Page(), kCp1252);
  EXPECT_EQ(Engine_Code_Page(), kCp1252);
  EXPECT_EQ(Chr_Upper(static_cast<uint8_t>(0xFF)), 0x9F);  // y with diaeresis
  EXPECT_EQ(Chr_Ansi_Code_Page(), 1251);  // what a new index records
  Chr_Set_Index_Code_Page(1253);
  EXPECT_EQ(Chr_Upper(static_cast<uint8_t>(0xE1)), 0xC1);  // alpha
  Chr_Set_Index_Code_Page(1251);
  EXPECT_EQ(Chr_Upper(static_cast<uint8_t>(0xB8)), 0xA8);  // yo, the machine's own table
  Chr_Set_Index_Code_Page(12345);
  EXPECT_EQ(Chr_Text_Code_Page(), kCp1252);
  // InsignifAccents folds by the index's code page.
  Lang_Set_Config_Language(kLangInsignifAccents);
  Chr_Set_Index_Code_Page(1254);
  EXPECT_EQ(Chr_Upper(static_cast<uint8_t>(0xFE)), 'S');  // s with cedilla
  Chr_Set_Index_Code_Page(1251);
  EXPECT_EQ(Chr_Upper(static_cast<uint8_t>(0xE9)), 0xC8);  // short i to i
  Chr_Set_Index_Code_Page(1252);
  EXPECT_EQ(Chr_Upper(static_cast<uint8_t>(0xE9)), 'E');
}

}  // namespace
}  // namespace kelm
