#include "app/search/mail_locations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "app/program/user_folders.h"
#include "app/search/config_code_page.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;

// The common words a seeded mail index is created with: the header names
// "from" and "to" are not among them, words like "the" are.
TEST(MailIndexSeeds, CommonWordsLeaveTheHeaderNamesOut) {
  for (const std::string store : {kOutlookStore, kOutlookExpressStore}) {
    const std::string dir = test::MakeTempDir("seed") + "/";
    bool needs_building = false;
    ASSERT_TRUE(TMailLocations::SeedIndexFolder(store, dir, needs_building)) << store;
    EXPECT_TRUE(needs_building);
    std::istringstream words(test::ReadFile(dir + "KELM.CWD"));
    bool the = false;
    for (std::string w; words >> w;) {
      for (const char* header : {"from", "to", "subject", "cc", "bcc", "date", "newsgroups"})
        EXPECT_NE(w, header) << store;
      the = the || w == "the";
    }
    EXPECT_TRUE(the) << store;
    fs::remove_all(dir);
  }
}

// A folder built before the common words were seeded gets them, and is not
// built again for it: its index keeps the words it was created with.
TEST(MailIndexSeeds, ABuiltIndexGetsTheCommonWordsWithoutARebuild) {
  const std::string dir = test::MakeTempDir("seed") + "/";
  bool needs_building = false;
  ASSERT_TRUE(TMailLocations::SeedIndexFolder(kOutlookStore, dir, needs_building));
  test::WriteFile(dir + "KELM.IXC", "x");
  fs::remove(dir + "KELM.CWD");
  ASSERT_TRUE(TMailLocations::SeedIndexFolder(kOutlookStore, dir, needs_building));
  EXPECT_FALSE(needs_building);
  EXPECT_TRUE(fs::exists(dir + "KELM.CWD"));
  // A missing configuration still means building.
  fs::remove(dir + "KELM.CFG");
  ASSERT_TRUE(TMailLocations::SeedIndexFolder(kOutlookStore, dir, needs_building));
  EXPECT_TRUE(needs_building);
  fs::remove_all(dir);
}

// A message's mail store as the viewer names it when it cannot be opened:
// the file or folder of the kept location, and what became of it.
TEST(MailStoreOfAMessage, NamesTheFileOrFolderAndWhatBecameOfIt) {
  const std::string root = test::MakeTempDir("stores");
  const std::string oe = root + "/oe", index = root + "/index/";
  fs::create_directories(oe);
  fs::create_directories(index);
  test::WriteFile(oe + "/folders.dbx", "x");
  test::WriteFile(oe + "/INBOX.DBX", "x");
  test::WriteFile(root + "/a.pst", "x");
  ASSERT_TRUE(TMailLocations::Save(kOutlookExpressStore, index, {{}, oe}));
  ASSERT_TRUE(TMailLocations::Save(kOutlookStore, index, {{root + "/a.pst", root + "/gone.pst"}, {}}));
  struct Case {
    const char* location;
    const char* folder;
    std::string shown;
  };
  const Case cases[] = {
      {"OE5: Inbox - Crane schedule", "Inbox", oe + "/INBOX.DBX"},
      {"OE5: Sent Items - Re: Crane schedule", "Sent Items", oe + "/Sent Items.dbx (missing)"},
      {"MAPI: Inbox - Crane schedule", "Inbox", root + "/gone.pst (missing)"},
  };
  for (const Case& c : cases) EXPECT_EQ(TMailLocations::DescribeStoreOf(c.location, c.folder), c.shown) << c.location;
  fs::remove_all(oe);
  EXPECT_EQ(TMailLocations::DescribeStoreOf("OE5: Inbox - Crane schedule", "Inbox"), oe + " (missing)");
  // Nothing kept: nothing to name.
  ASSERT_TRUE(TMailLocations::Save(kOutlookStore, index, {}));
  EXPECT_EQ(TMailLocations::DescribeStoreOf("MAPI: Inbox - Crane schedule", "Inbox"), "");
  ASSERT_TRUE(TMailLocations::Save(kOutlookExpressStore, index, {}));
  fs::remove_all(root);
}

// The seeded configuration names the user's code page's letters
// significant, and makes a Japanese, Chinese or Korean index in its
// language; under 1252 it stays the shipped file, byte for byte.
TEST(MailIndexSeeds, TheConfigurationFollowsTheCodePage) {
  const std::string shipped = "Version 6\r\nNAME Outlook\r\n\r\nSIGNIFICANT 0123456789\xC0\xE0\r\nINSIGNIFICANT '/`\r\n";
  EXPECT_EQ(ConfigForCodePage(shipped, 1252), shipped);
  struct Case {
    int cp;
    const char* language;  // nil: no Language line
    std::string letters;   // some that must be significant
    std::string others;    // some that must not
  } cases[] = {
      {1251, nullptr, "\xB8\xA8\xD7\xF7\xFF\xB3\xBF", "\xAB\xB9\xA0"},  // yo, che, ya, i, yi; not guillemet, No
      {1253, nullptr, "\xE1\xC1\xDC\xF2\xA2", "\xA3\xD2"},
      {1255, nullptr, "\xE0\xFA\xC8", "\xA4"},  // alef, tav, a point; not the sheqel
      {1250, nullptr, "\xB3\xB9\xEA", "\xA0"},
      {932, "Japanese", "", "\xC0\xB1"},
      {949, "Korean", "", "\xC0"},
      {936, "Chinese", "", "\xC0"},
      {950, "Chinese", "", "\xC0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    const std::string text = ConfigForCodePage(shipped, c.cp);
    const size_t at = text.find("SIGNIFICANT 0123456789");
    ASSERT_NE(at, std::string::npos);
    const std::string line = text.substr(at, text.find("\r\n", at) - at);
    for (char ch : c.letters) EXPECT_NE(line.find(ch), std::string::npos) << static_cast<int>(static_cast<uint8_t>(ch));
    for (char ch : c.others) EXPECT_EQ(line.find(ch), std::string::npos) << static_cast<int>(static_cast<uint8_t>(ch));
    EXPECT_EQ(text.find("Language ") != std::string::npos, c.language != nullptr);
    if (c.language) {
      EXPECT_NE(text.find(std::string("Language ") + c.language + "\r\n"), std::string::npos);
    }
    EXPECT_NE(text.find("INSIGNIFICANT '/`\r\n"), std::string::npos);
  }
}

// Seeding writes the configuration once, already in the user's code page
// (written and then rewritten, a kill between the two left the Western
// letters in place for good).
TEST(MailIndexSeeds, TheSeededConfigurationIsTheCodePagesFromTheStart) {
  const char* before = std::getenv("LC_ALL");
  const std::string saved = before ? before : "";
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  const std::string dir = test::MakeTempDir("seed") + "/";
  bool needs_building = false;
  EXPECT_TRUE(TMailLocations::SeedIndexFolder(kOutlookStore, dir, needs_building));
  const std::string text = test::ReadFile(dir + "KELM.CFG");
  if (before) setenv("LC_ALL", saved.c_str(), 1); else unsetenv("LC_ALL");
  const size_t at = text.find("SIGNIFICANT 0123456789");
  ASSERT_NE(at, std::string::npos);
  const std::string line = text.substr(at, text.find('\n', at) - at);
  EXPECT_NE(line.find('\xF7'), std::string::npos);  // che of Windows-1251
  EXPECT_EQ(text, ConfigForCodePage(text, 1251));    // nothing left to fit
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelm
