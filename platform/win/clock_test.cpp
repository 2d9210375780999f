#include "platform/win/clock.h"

#include <gtest/gtest.h>

#include <ctime>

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

uint32_t BootMs() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// The system clock reads a coarse clock: it never goes back, and lies between
// CLOCK_BOOTTIME readings taken around it, less the coarse clock's lag (a
// timer interrupt or two; 50 ms is ample) and its rounding.
TEST(ClockTest, TheSystemClockFollowsTheBootClockAndNeverGoesBack) {
  uint32_t last = GetTickCount();
  for (int i = 0; i < 200000; ++i) {
    const uint32_t before = BootMs();
    const uint32_t now = GetTickCount();
    const uint32_t after = BootMs();
    ASSERT_LE(static_cast<int32_t>(now - after), 1) << i;
    ASSERT_GE(static_cast<int32_t>(now - before), -50) << i;
    ASSERT_GE(static_cast<int32_t>(now - last), 0) << "went back at " << i;
    last = now;
  }
}

}  // namespace
}  // namespace kelm::plat
