/*
 * Checks, with a table of flag sets, which host bits HostInfoFlags yields and when the context
 * menu is suppressed.
 */
#include "app/homepage/web_browser_host.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

TEST(WebBrowserHost, HostFlags) {
  // In the last row, flags 17, 15 and 5 give 0x20000 + 0x4000 + 0x10 = 0x24010.
  const struct { TWebBrowserFlags options; uint32_t bits; bool no_menu; } kCases[] = {
      {0, 0, false},
      {WebBrowserFlag(wfNoScroll) | WebBrowserFlag(wfInplaceNavigate), 0x10008, false},
      {WebBrowserFlag(wfNoPopup), 0, true},
      {kMainWindowBrowserFlags, 0x7, true},
      {WebBrowserFlag(wfIMEConv) | WebBrowserFlag(wfEnableAutocomplete) | WebBrowserFlag(wfNoScript), 0x24010, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HostInfoFlags(c.options), c.bits) << c.options;
    EXPECT_EQ(SuppressesContextMenu(c.options), c.no_menu) << c.options;
  }
}

}  // namespace
}  // namespace kelm
