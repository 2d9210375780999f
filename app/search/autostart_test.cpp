/*
 * Checks the autostart entry as written to disk and as bare text. The first test points
 * XDG_CONFIG_HOME at a temporary folder, so the user's own entry is not touched, and walks through
 * one cycle of enabling and disabling.
 */
#include "app/search/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
  // Given without a final slash; the Exec line checked below shows that one is added.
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
  // The C++ literal doubles each backslash once more: in the entry a quote is preceded by two
  // backslashes, and one backslash has become four.
  EXPECT_NE(AutostartEntryText("/a b/100% \"x\"$`y\\z").find("Exec=\"/a b/100%% \\\\\"x\\\\\"\\\\$\\\\`y\\\\\\\\z\"\n"),
            std::string::npos);
  EXPECT_EQ(AutostartEntryText("/a\nExec=/bin/evil"), "");  // no added lines
}

}  // namespace
}  // namespace kelm
