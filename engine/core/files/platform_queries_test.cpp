/*
 * Checks that two state sets keep separate flags and that the value-returning screen calls hand
 * back their first argument.
 */
#include "engine/core/files/platform_queries.h"

#include <gtest/gtest.h>

#include "engine/core/instance_state.h"

namespace kelm {
namespace {

TEST(PlatformQueriesTest, OleFlagBelongsToTheInstance) {
  StateSet a, b;
  SetCurrentStateSet(&a);
  EXPECT_FALSE(Ole_Is_Initialized());
  Ole_Ensure_Initialized();
  // A repeated call must leave the flag set.
  Ole_Ensure_Initialized();
  EXPECT_TRUE(Ole_Is_Initialized());
  SetCurrentStateSet(&b);
  EXPECT_FALSE(Ole_Is_Initialized());
  // Detaches the local sets before they go out of scope.
  SetCurrentStateSet(nullptr);
  EXPECT_TRUE(Sys_Is_Windows_NT());
}

TEST(PlatformQueriesTest, ScreenCallsReturnTheirFirstArgument) {
  Scr_Write_At(1, 2, "text");
  Scr_Window(1, 1, 80, 25);
  EXPECT_EQ(Scr_Write_At_Value(42, 1, 2, "text"), 42);
  EXPECT_EQ(Scr_Status(-3, "busy"), -3);
}

}  // namespace
}  // namespace kelm
