#include "platform/win/clock.h"

#include <gtest/gtest.h>

namespace kelm::plat {
namespace {

TEST(ClockTest, TickCountAdvancesIn55msSteps) {
  TestClock clock(1000);
  ScopedClock use(&clock);
  struct Case {
    uint64_t now;
    uint32_t ms;
    int32_t ticks;
    int32_t ms55;
  } cases[] = {
      {0, 0, 0, 0},       {54, 54, 0, 0},       {55, 55, 1, 55},
      {109, 109, 1, 55},  {110, 110, 2, 110},   {1000, 1000, 18, 990},
      // The tick count wraps at 2^32 as the 32-bit counter did.
      {(1ull << 32) + 55, 55, 1, 55},
  };
  for (const Case& c : cases) {
    clock.Set(c.now);
    EXPECT_EQ(GetTickCount(), c.ms) << c.now;
    EXPECT_EQ(GetDosTicks(), c.ticks) << c.now;
    EXPECT_EQ(GetTickCount55(), c.ms55) << c.now;
  }
}

TEST(ClockTest, SleepAdvancesTheTestClockWithoutWaiting) {
  TestClock clock(0);
  ScopedClock use(&clock);
  // An hour of sleeps: would time the test out if it really slept.
  for (int i = 0; i < 60; ++i) Sleep(60 * 1000);
  EXPECT_EQ(GetTickCount(), 3600u * 1000u);
  EXPECT_EQ(clock.sleeps(), 60u);
  EXPECT_EQ(clock.slept_ms(), 3600u * 1000u);
}

TEST(ClockTest, StepPerReadEndsABusyWait) {
  TestClock clock(0);
  clock.SetStepPerRead(1);
  ScopedClock use(&clock);
  // A busy wait for the next 55 ms step, reading only the tick count.
  int32_t start = GetTickCount55();
  int reads = 0;
  while (GetTickCount55() <= start) ++reads;
  EXPECT_EQ(GetTickCount55(), 55);
  EXPECT_GT(reads, 0);
}

TEST(ClockTest, ScopedClockRestoresThePreviousClock) {
  TestClock outer(5000), inner(77);
  ScopedClock a(&outer);
  {
    ScopedClock b(&inner);
    EXPECT_EQ(GetTickCount(), 77u);
  }
  EXPECT_EQ(GetTickCount(), 5000u);
}

}  // namespace
}  // namespace kelm::plat
