/*
 * Checks that the "Intl" settings are derived from the locale, overridden by the settings store,
 * and kept apart from the win.ini file. The format tests feed strftime strings straight to the
 * parsing functions. The others go through the public profile calls, so a lookup passes from the
 * store to the locale and then to the file. The fixture deletes both backing files first, because
 * a value left by one test would hide the locale's value in the next.
 */
#include "platform/ini/intl_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ini/profile.h"
#include "platform/registry/registry.h"
#include "tests/support/test_env.h"

namespace kelm::plat {
namespace {

// Each test starts without settings, also when the tests share a process.
class IntlSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The results are ignored, since either file may not exist yet.
    unlink(RegRootFile(RegRoot::kCurrentUser).c_str());
    unlink(ProfilePath("win.ini").c_str());
  }
};

TEST_F(IntlSettings, DateFormatsGiveOrderSeparatorAndPicture) {
  // "%-d" drops the padding and gives "d", while the E and O modifiers change nothing. In "%d de
  // %B" the literal is quoted, or its "d" would read as a day field. One expected string is split
  // before "dd" because those letters are hex digits and would join the escape.
  struct Case {
    const char* fmt;
    int order;
    const char* sep;
    const char* picture;
  } cases[] = {
      {"%m/%d/%y", 0, "/", "MM/dd/yy"},          // C, en_US
      {"%d.%m.%Y", 1, ".", "dd.MM.yyyy"},        // de_DE
      {"%d/%m/%Y", 1, "/", "dd/MM/yyyy"},        // en_GB, fr_FR
      {"%Y-%m-%d", 2, "-", "yyyy-MM-dd"},        // sv_SE
      {"%F", 2, "-", "yyyy-MM-dd"},
      {"%D", 0, "/", "MM/dd/yy"},
      {"%-d/%-m/%Y", 1, "/", "d/M/yyyy"},
      {"%e %B %Y", 1, " ", "d MMMM yyyy"},
      {"%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5", 2, "\xe5\xb9\xb4", "yyyy\xe5\xb9\xb4MM\xe6\x9c\x88" "dd\xe6\x97\xa5"},
      {"%d de %B", 1, " de ", "dd 'de' MMMM"},
      {"%Ey.%Om.%Od", 2, ".", "yy.MM.dd"},
      {"", 0, "/", ""},
      {"%", 0, "/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateOrderFromFormat(c.fmt), c.order) << c.fmt;
    EXPECT_EQ(DateSeparatorFromFormat(c.fmt), c.sep) << c.fmt;
    EXPECT_EQ(DatePictureFromFormat(c.fmt), c.picture) << c.fmt;
  }
}

TEST_F(IntlSettings, TimeFormatsGivePictures) {
  struct Case {
    const char* fmt;
    const char* picture;
  } cases[] = {
      {"%H:%M:%S", "HH:mm:ss"}, {"%T", "HH:mm:ss"},          {"%I:%M:%S %p", "hh:mm:ss tt"},
      {"%r", "hh:mm:ss tt"},    {"%-I.%M %P", "h.mm tt"},    {"%k h %M", "H 'h' mm"},
  };
  // "%k h %M" gives "H 'h' mm": the literal h is quoted to keep it from reading as an hour.
  for (const Case& c : cases) EXPECT_EQ(TimePictureFromFormat(c.fmt), c.picture) << c.fmt;
}

TEST_F(IntlSettings, CLocaleGivesUnitedStatesSettings) {
  // The tests run with LC_ALL=C and no setlocale: the "C" locale.
  EXPECT_EQ(GetProfileInt("Intl", "iDate", 7), 0u);
  char buf[64];
  // Both names are in the wrong case on purpose; 8 is the length of "MM/dd/yy" without its NUL.
  EXPECT_EQ(GetProfileString("intl", "SSHORTDATE", "", buf, sizeof buf), 8u);
  EXPECT_STREQ(buf, "MM/dd/yy");
  struct Case {
    const char* key;
    const char* want;
  } cases[] = {{"sDate", "/"},   {"iTime", "1"},     {"sTime", ":"},      {"sTimeFormat", "HH:mm:ss"},
               {"s1159", "AM"},  {"s2359", "PM"},    {"sDecimal", "."},   {"sThousand", ","},
               {"sList", ","},   {"sCurrency", "$"}, {"iCurrDigits", "2"}, {"iTLZero", "1"}};
  for (const Case& c : cases) EXPECT_EQ(WinIniGetString("Intl", c.key, "?"), c.want) << c.key;
  // Neither store, locale nor file has this key, so the lookup runs through to the default.
  EXPECT_EQ(WinIniGetString("Intl", "sNoSuchKey", "?"), "?");
}

TEST_F(IntlSettings, SettingsStoreOverridesTheLocaleInEveryProcess) {
  // The child writes and the parent reads, so the value must travel through the store's file and
  // not through memory. _exit keeps the child from running the parent's exit handlers.
  pid_t pid = fork();
  if (pid == 0) _exit(WriteProfileString("Intl", "iDate", "1") ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(WinIniGetInt("INTL", "idate", 0), 1);
  RegKey key;
  ASSERT_EQ(key.Open(RegRoot::kCurrentUser, kIntlSettingsKey, kRegRead), kRegOk);
  std::string s;
  EXPECT_TRUE(key.ReadString("iDate", &s));
  EXPECT_EQ(s, "1");
  // No win.ini file was made for it.
  EXPECT_NE(access(ProfilePath("win.ini").c_str(), F_OK), 0);

  EXPECT_TRUE(WriteProfileString("Intl", "iDate", nullptr));
  // The default 9 differs from the locale's 0, which shows that a value was found.
  EXPECT_EQ(WinIniGetInt("Intl", "iDate", 9), 0);  // the locale again
}

TEST_F(IntlSettings, OtherSectionsUseTheWinIniFile) {
  EXPECT_TRUE(WriteProfileString("Netscape", "INI", "/home/ann/.netscape/prefs.ini"));
  EXPECT_EQ(test::ReadFile(ProfilePath("win.ini")), "[Netscape]\r\nINI=/home/ann/.netscape/prefs.ini\r\n");
  char buf[64];
  EXPECT_EQ(GetProfileString("NETSCAPE", "ini", "", buf, sizeof buf), 29u);
  EXPECT_STREQ(buf, "/home/ann/.netscape/prefs.ini");
  EXPECT_EQ(WinIniGetString("cc:mail", "ProgramPath", "none"), "none");
}

}  // namespace
}  // namespace kelm::plat
