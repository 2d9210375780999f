/*
 * Takes one class through its life in a single test: refused registrations, lookup in any case, a
 * live window that blocks removal, removal, and registration anew. The two procedures answer 7 and
 * 9, so the reply to SendMessage tells which one a window got. The class table is shared by the
 * whole process, so the test destroys its windows and unregisters its class before it ends.
 */
#include "platform/win/window_class.h"

#include <gtest/gtest.h>

#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace kelm::plat {
namespace {

LRESULT Answer7(void*, HWND, MSGID, WPARAM, LPARAM) { return 7; }
LRESULT Answer9(void*, HWND, MSGID, WPARAM, LPARAM) { return 9; }

TEST(WindowClass, WindowsOfAClassAreFoundByItsNameInAnyCase) {
  EXPECT_FALSE(RegisterClass("", &Answer7));
  EXPECT_FALSE(RegisterClass("TEST-CLASS-NULL", nullptr));
  ASSERT_TRUE(RegisterClass("Test-Class-A", &Answer7));
  EXPECT_TRUE(RegisterClass("TEST-CLASS-a", &Answer9));  // the first procedure stays
  EXPECT_EQ(CreateWindowOfClass("NO-SUCH-CLASS", nullptr), 0);
  EXPECT_EQ(FindWindowOfClass("test-class-a"), 0);
  const HWND w = CreateWindowOfClass("test-class-A", nullptr);
  ASSERT_NE(w, 0);
  EXPECT_EQ(SendMessage(w, 1, 0, 0), 7);
  EXPECT_EQ(GetClassName(w), "Test-Class-A");
  EXPECT_EQ(FindWindowOfClass("TEST-CLASS-A"), w);
  const HWND plain = CreateWindow(&Answer9, nullptr);
  EXPECT_EQ(GetClassName(plain), "");
  EXPECT_FALSE(UnregisterClass("TEST-CLASS-A")) << "a window of it lives";
  DestroyWindow(w);
  DestroyWindow(plain);
  EXPECT_EQ(FindWindowOfClass("TEST-CLASS-A"), 0);
  // The record of w is still in the class table here, since no class window was created after it;
  // the liveness check makes the name empty.
  EXPECT_EQ(GetClassName(w), "");
  EXPECT_TRUE(UnregisterClass("test-class-a"));
  EXPECT_FALSE(UnregisterClass("TEST-CLASS-A"));
  EXPECT_EQ(CreateWindowOfClass("TEST-CLASS-A", nullptr), 0);
  ASSERT_TRUE(RegisterClass("TEST-CLASS-A", &Answer9));  // registered anew: the new procedure
  const HWND again = CreateWindowOfClass("TEST-CLASS-A", nullptr);
  EXPECT_EQ(SendMessage(again, 1, 0, 0), 9);
  DestroyWindow(again);
  EXPECT_TRUE(UnregisterClass("TEST-CLASS-A"));
}

}  // namespace
}  // namespace kelm::plat
