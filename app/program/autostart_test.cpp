/*
 * Checks the autostart entry on disk, the quoting of its Exec line and the switch that also starts
 * or closes the indexer. The tests that write point XDG_CONFIG_HOME at a temporary folder and put
 * the old value back at the end, so the user's own autostart folder is left alone.
 */
#include "app/program/autostart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "app/program/program_messages.h"
#include "app/test_support/test_helpers.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

TEST(AutostartTest, EnablingWritesTheEntryAndDisablingRemovesIt) {
  const std::string config = test::MakeTempDir("config");
  const std::string old = std::getenv("XDG_CONFIG_HOME");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::string file = config + "/autostart/KELMemailIndexer.desktop";
  EXPECT_EQ(AutostartFile(), file);
  EXPECT_FALSE(AutostartEnabled());
  // The folder is given without its closing slash, which has to be added before the program's
  // name, as the Exec line below shows.
  ASSERT_TRUE(EnableAutostart("/opt/kelm"));
  EXPECT_TRUE(AutostartEnabled());
  const std::string text = test::ReadFile(file);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/kelm/KELMemailIndexer\"\n"), std::string::npos);
  EXPECT_TRUE(DisableAutostart());
  EXPECT_FALSE(AutostartEnabled());
  EXPECT_TRUE(DisableAutostart());  // nothing left to remove
  setenv("XDG_CONFIG_HOME", old.c_str(), 1);
}

TEST(AutostartTest, TheExecLineQuotesWhatTheFormatReserves) {
  // Two layers of escaping add up: quoting puts a backslash before each quote, dollar, backtick
  // and backslash, and the string rule then doubles every backslash. A quote thus ends up behind
  // two backslashes, a single backslash becomes four, and a percent sign is doubled.
  EXPECT_NE(AutostartEntryText("/a b/100% \"x\"$`y\\z").find("Exec=\"/a b/100%% \\\\\"x\\\\\"\\\\$\\\\`y\\\\\\\\z\"\n"),
            std::string::npos);
  EXPECT_EQ(AutostartEntryText("/a\nExec=/bin/evil"), "");  // no added lines
}

TEST(AutostartTest, TheOptionsSwitchStartsOrClosesTheIndexer) {
  const std::string config = test::MakeTempDir("config");
  const std::string old = std::getenv("XDG_CONFIG_HOME");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::string folder = test::MakeTempDir("programs");
  const std::string started = folder + "/started";
  // A stand-in indexer that only says it was started.
  test::WriteFile(folder + "/KELMemailIndexer", "#!/bin/sh\necho started >> '" + started + "'\n");
  // Without the execute permission the script could not be started.
  chmod((folder + "/KELMemailIndexer").c_str(), 0755);
  std::vector<MSGID> seen;
  // Published under the indexer's program, class and caption, so the posted messages arrive in
  // this process.
  ProgramWindow indexer(kIndexerProgram, kIndexerWindowClass, kIndexerCaption, {WM_RELOADSCHEDULE, WM_CLOSEINDEXER},
                        [&](MSGID m, WPARAM, LPARAM) -> LRESULT {
                          seen.push_back(m);
                          return 0;
                        });
  SetIndexerAutoStart(true, true, folder);
  EXPECT_TRUE(AutostartEnabled());
  // The message and the script's file come independently and in no fixed order, so both are waited
  // for.
  ASSERT_TRUE(test::WaitFor([&] { return !seen.empty() && access(started.c_str(), F_OK) == 0; }));
  // With notify off only the close may be added, which makes two messages in all.
  SetIndexerAutoStart(false, false, folder);
  EXPECT_FALSE(AutostartEnabled());
  ASSERT_TRUE(test::WaitFor([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<MSGID>{WM_RELOADSCHEDULE, WM_CLOSEINDEXER}));
  setenv("XDG_CONFIG_HOME", old.c_str(), 1);
}

}  // namespace
}  // namespace kelm
