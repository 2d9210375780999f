#include "app/search/mail_locations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "app/program/user_folders.h"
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

}  // namespace
}  // namespace kelm
