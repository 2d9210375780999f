/*
 * Writes settings through one batch and reads them back through another, then checks the
 * fallbacks: wrong type, wrong size, deleted value, closed key and read-only store. Defaults in
 * the round trip differ from the written values, so a silent fallback cannot pass as a successful
 * read. The App Paths test builds its own entry under the machine root.
 */
#include "app/program/program_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry/registry.h"

namespace kelm {
namespace {

TEST(ProgramSettingsTest, EveryTypeRoundTripsAndNamesIgnoreCase) {
  {
    SettingsBatch batch;
    ASSERT_TRUE(batch.ok());
    EXPECT_TRUE(WriteSettingInteger("Sort", -8));
    EXPECT_TRUE(WriteSettingBool("PreviewPane", false));
    EXPECT_TRUE(WriteSettingString("FontName", "DejaVu Sans"));
    EXPECT_TRUE(WriteSettingTime("IndexerStartTime", 0.5));
    const char placement[44] = {1, 2, 3};
    EXPECT_TRUE(WriteSettingBinary("Main", placement, sizeof placement));
  }
  // A second batch, so the values are read after the key was closed and opened again.
  SettingsBatch batch;
  EXPECT_EQ(ReadSettingInteger("sort", 8), -8);
  EXPECT_FALSE(ReadSettingBool("PREVIEWPANE", true));
  EXPECT_EQ(ReadSettingString("fontname", "MS Sans Serif"), "DejaVu Sans");
  EXPECT_EQ(ReadSettingTime("IndexerStartTime", 0.375), 0.5);
  char placement[44] = {};
  EXPECT_TRUE(ReadSettingBinary("Main", placement, sizeof placement));
  EXPECT_EQ(placement[2], 3);
  char shorter[40];
  // 40 bytes are asked for and 44 are stored; the sizes must match exactly, so there is no partial
  // copy.
  EXPECT_FALSE(ReadSettingBinary("Main", shorter, sizeof shorter));  // a record of another size is not read
  // A value of another type gives the default.
  EXPECT_EQ(ReadSettingInteger("FontName", 7), 7);
  // "Sort" holds a REG_DWORD, which is neither text nor binary, so both of these readers give
  // their default.
  EXPECT_EQ(ReadSettingString("Sort", "x"), "x");
  EXPECT_EQ(ReadSettingTime("Sort", 0.375), 0.375);
  // Booleans are the integers 0 and 1.
  plat::RegKey key;
  // A separate key object looks at the stored form without the conversions of the settings
  // routines.
  ASSERT_EQ(key.Open(plat::RegRoot::kCurrentUser, kSettingsKey), plat::kRegOk);
  // Starts at a value that is neither 0 nor 1, so a read that filled nothing would be noticed.
  uint32_t raw = 9;
  EXPECT_TRUE(key.ReadDword("PreviewPane", &raw));
  EXPECT_EQ(raw, 0u);
  DeleteSetting("Sort");
  EXPECT_EQ(ReadSettingInteger("Sort", 8), 8);
}

TEST(ProgramSettingsTest, AClosedKeyGivesDefaultsAndRefusesWrites) {
  // Closes explicitly, so the test does not rely on what ran before it.
  CloseSettingsKey();
  EXPECT_EQ(ReadSettingInteger("Index", 0), 0);
  EXPECT_TRUE(ReadSettingBool("IndexerAuto", true));
  EXPECT_EQ(ReadSettingString("IndexerFrequency", "Daily"), "Daily");
  EXPECT_FALSE(WriteSettingInteger("Index", 1));
  EXPECT_FALSE(WriteSettingBool("IndexerAuto", false));
}

TEST(ProgramSettingsTest, AStoreThatCannotBeWrittenLeavesTheDefaults) {
  // Switched back at the end, because the switch applies to the root and would otherwise affect
  // later tests in the process.
  plat::RegSetRootReadOnlyForTesting(plat::RegRoot::kCurrentUser, true);
  {
    SettingsBatch batch;
    EXPECT_FALSE(WriteSettingInteger("TotalQueryCount", 3));
    EXPECT_EQ(ReadSettingInteger("TotalQueryCount", 0), 0);
  }
  plat::RegSetRootReadOnlyForTesting(plat::RegRoot::kCurrentUser, false);
}

TEST(ProgramSettingsTest, AppPathsComeFromTheMachineRootExpanded) {
  EXPECT_EQ(GetAppPath("outlook.exe"), "");
  plat::RegKey key;
  ASSERT_EQ(key.Create(plat::RegRoot::kLocalMachine,
                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msimn.exe"),
            plat::kRegOk);
  setenv("KELM_TEST_MAILER", "/opt/mail", 1);
  ASSERT_EQ(key.WriteString("", "%KELM_TEST_MAILER%/msimn"), plat::kRegOk);
  // The upper-case name finds the entry created in lower case, and the variable is replaced by its
  // value.
  EXPECT_EQ(GetAppPath("MSIMN.EXE"), "/opt/mail/msimn");
}

}  // namespace
}  // namespace kelm
