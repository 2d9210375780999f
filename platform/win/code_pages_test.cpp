/*
 * Checks the locale table and its reverse lookup against fixed expectations, then the order in
 * which the environment variables are consulted. The second test changes the real process
 * environment, so it saves the three variables first and puts them back at the end.
 */
#include "platform/win/code_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelm::plat {
namespace {

TEST(LocaleCodePagesTest, TheLanguageOfTheLocaleNamePicksWindowsCodePages) {
  // Some rows guard the matching rules: "sr_RS@latin" drops its modifier and still gives 1251,
  // "rum" must not match "ru" by prefix and gets the 1252/850 default, and "zh_SG" falls through
  // to plain "zh".
  struct Case {
    const char* locale;
    int ansi, oem;
  } cases[] = {
      {"", 1252, 437},           {"C", 1252, 437},           {"POSIX", 1252, 437},
      {"C.UTF-8", 1252, 437},    {"en_US.UTF-8", 1252, 850}, {"de_DE@euro", 1252, 850},
      {"ru_RU.UTF-8", 1251, 866}, {"uk_UA", 1251, 866},      {"sr_RS@latin", 1251, 866},
      {"el_GR.UTF-8", 1253, 737}, {"pl_PL.ISO-8859-2", 1250, 852}, {"cs_CZ.UTF-8", 1250, 852},
      {"tr_TR.UTF-8", 1254, 857}, {"he_IL.UTF-8", 1255, 862}, {"ar_EG", 1256, 720},
      {"lt_LT.UTF-8", 1257, 775}, {"vi_VN", 1258, 1258},     {"th_TH.UTF-8", 874, 874},
      {"ja_JP.UTF-8", 932, 932}, {"ko_KR.EUC-KR", 949, 949}, {"zh_CN.UTF-8", 936, 936},
      {"zh_SG", 936, 936},       {"zh_TW.UTF-8", 950, 950},  {"zh_HK.Big5-HKSCS", 950, 950},
      {"xx_YY.UTF-8", 1252, 850}, {"rum", 1252, 850},        {"zh", 936, 936},
  };
  for (const Case& c : cases) {
    const CodePagePair p = LocaleCodePages(c.locale);
    EXPECT_EQ(p.ansi, c.ansi) << c.locale;
    EXPECT_EQ(p.oem, c.oem) << c.locale;
  }
  for (int cp : {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258})
    EXPECT_TRUE(IsAnsiCodePage(cp)) << cp;
  // 437, 850 and 866 are OEM pages here, so finding one in the table's other column must not
  // count.
  for (int cp : {0, 437, 850, 866, 65001}) EXPECT_FALSE(IsAnsiCodePage(cp)) << cp;
  EXPECT_EQ(OemCodePageOf(1251), 866);
  EXPECT_EQ(OemCodePageOf(932), 932);
  EXPECT_EQ(OemCodePageOf(1252), 850);
}

// LC_ALL, else LC_CTYPE, else LANG; an empty variable counts as unset.
TEST(LocaleCodePagesTest, TheFirstVariableSetDecides) {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::string saved[3];
  // Tells an unset variable from one set to an empty text, which saved alone could not, so that
  // each is restored as it was.
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    // Copied, because the setenv calls below may invalidate the pointer from getenv.
    if (v) saved[i] = v;
  }
  struct Case {
    const char *all, *ctype, *lang, *want;
  } cases[] = {
      {"el_GR.UTF-8", "ru_RU.UTF-8", "pl_PL.UTF-8", "el_GR.UTF-8"},
      {"", "ru_RU.UTF-8", "pl_PL.UTF-8", "ru_RU.UTF-8"},
      {nullptr, nullptr, "pl_PL.UTF-8", "pl_PL.UTF-8"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // A null entry unsets the variable, while "" sets it to an empty text; both must be passed
    // over.
    const char* values[] = {c.all, c.ctype, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names[i], values[i], 1);
      else unsetenv(names[i]);
    }
    // EXPECT rather than ASSERT, so a mismatch does not leave the test before the environment is
    // restored.
    EXPECT_EQ(LocaleVariable(), c.want);
  }
  for (int i = 0; i < 3; ++i) {
    if (had[i]) setenv(names[i], saved[i].c_str(), 1);
    else unsetenv(names[i]);
  }
}

}  // namespace
}  // namespace kelm::plat
