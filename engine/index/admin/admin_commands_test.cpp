/*
 * Runs whole command lines through Zud_Function in folders made for each test and compares the
 * error text that results. The commands work on the current folder, so each test changes into its
 * own before running anything. The cases cover the dispatcher's refusals, the splitting into
 * words, and the creation of an index, which is then opened to look at its header.
 */
#include "engine/index/admin/admin_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/core/error.h"
#include "engine/index/database/database.h"
#include "platform/fs/file_ops.h"
#include "tests/support/database_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

using test::WinPath;

class AdminCommandsTest : public test::DatabaseFixture {
 protected:
  // An empty result means that the command reported no error.
  std::string Run(const std::string& command) {
    Clear();
    Zud_Function(command);
    return Err_Text_String();
  }
};

TEST_F(AdminCommandsTest, DispatchTable) {
  const std::string dir = root_ + "/cmd";
  test::WriteFile(dir + "/x", "");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The first four rows fail for different reasons: no words at all twice, a word without a row,
  // and SUPPORT with one word where its row asks for two. The lower-case rows match only because
  // the line is upper-cased before the lookup.
  struct Case {
    const char* command;
    const char* text;
  } cases[] = {
      {"", " Invalid Utility option"},
      {"   ", " Invalid Utility option"},
      {"FROB", " Invalid Utility option"},
      {"SUPPORT", " Invalid Utility option"},
      {"memory", ""},
      {"update", "ERROR:  No KELM.CFG file exists in this directory - index has not been configured"},
      {"SUPPORT NOSUCH", " Invalid Utility option"},  // reaches the diagnostics
      {"create", "ERROR:  No KELM.CFG file exists in this directory - index has not been configured"},
      {"REINDEX NOUPDATE", "ERROR:  No KELM.CFG file exists in this directory - index has not been configured"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.command), c.text) << "'" << c.command << "'";
  // Four characters pick STAT, which finds no index here.
  EXPECT_EQ(Run("STATISTICS").rfind("ERROR:  No KELM index in directory", 0), 0u);
  EXPECT_FALSE(plat::FileExists(WinPath(dir) + "KELM.IXA"));
}

TEST_F(AdminCommandsTest, WordsAreUpperCasedAndKept) {
  const std::string dir = root_ + "/w";
  test::WriteFile(dir + "/x", "");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  Run("memory a=b \"Quoted Word\"");
  // The five words are MEMORY, A, =, B and QUOTED WORD: the equals sign is a word of its own, and
  // quotes keep a blank inside one word. Asking past the last word gives the empty text.
  ASSERT_EQ(Zud_Word_Count(), 5);
  EXPECT_EQ(Zud_Word(1).view(), "MEMORY");
  EXPECT_EQ(Zud_Word(3).view(), "=");
  EXPECT_EQ(Zud_Word(5).view(), "QUOTED WORD");  // the whole line is upper-cased first
  EXPECT_EQ(Zud_Word(6).view(), "");
}

TEST_F(AdminCommandsTest, CreateNoUpdateMakesAnEmptyIndex) {
  const std::string dir = root_ + "/new";
  test::WriteFile(dir + "/KELM.CFG", "Version 6\r\n");
  test::WriteFile(dir + "/KELM.CWD", "A AN THE\r\n");
  // A leftover from an earlier index, which creation has to remove.
  test::WriteFile(dir + "/KELM.ACR1", "stale");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(Run("CREATE NOUPDATE"), "");
  EXPECT_FALSE(Db_Files_Open());
  EXPECT_FALSE(plat::FileExists(WinPath(dir) + "KELM.ACR1"));
  EXPECT_EQ(test::ReadFile(dir + "/KELM.IXC"), "");
  // Without NOUPDATE the update follows (nothing to index here).
  EXPECT_EQ(Run("CREATE"), "");

  Clear();
  Database_Open(WinPath(dir), false);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  // The three words of KELM.CWD. The database stays open from here on, so the command below is
  // refused before it is dispatched, although MEMORY itself does nothing.
  EXPECT_EQ(Blk_Header().I16(TIndexHeader::kCommonWords), 3);
  EXPECT_EQ(Run("MEMORY"), "ERROR:  Database is already open - call CloseDatabase");
}

}  // namespace
}  // namespace kelm
