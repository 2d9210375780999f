/*
 * Checks the 55 ms clock and its delay against a test clock that the tests set by hand and that
 * moves on when the code sleeps. Readings come first, then where a delay ends, then a delay across
 * the 32-bit wrap.
 */
#include "engine/core/clock.h"

#include <gtest/gtest.h>

#include "platform/win/clock.h"

namespace kelm {
namespace {

TEST(ClockTest, TicksAndMilliseconds) {
  plat::TestClock clock(0);
  plat::ScopedClock use(&clock);
  const std::pair<uint64_t, int32_t> cases[] = {{0, 0}, {54, 0}, {55, 1}, {120, 2}, {1000, 18}};
  for (auto [ms, ticks] : cases) {
    clock.Set(ms);
    EXPECT_EQ(Clock_Dos_Ticks(), ticks) << ms;
    EXPECT_EQ(Clock_Ticks(), ticks) << ms;
    EXPECT_EQ(Clock_Milliseconds(), ticks * 55) << ms;
  }
}

TEST(ClockTest, DelayEndsAtTheNextStepAfterTheCount) {
  struct Case {
    uint64_t start;
    uint16_t n;
    uint64_t end_from, end_to;  // where the clock may stand on return
  };
  // A start at 50 reads 0, so a delay of 18 ends at 55, after just 5 ms. For 1000 the reading 990
  // is too low and the next, 1045, ends it.
  const Case cases[] = {
      {0, 18, 55, 56},    // the next 55 ms step
      {50, 18, 55, 56},   // a start late in a step ends early
      {0, 0, 55, 56},
      {0, 55, 110, 111},  // the reading must exceed first + n
      {0, 1000, 1045, 1046},
  };
  for (const Case& c : cases) {
    plat::TestClock clock(c.start);
    plat::ScopedClock use(&clock);
    Clock_Delay_Ms(c.n);
    EXPECT_GE(clock.NowMs(), c.end_from) << c.start << " " << c.n;
    EXPECT_LT(clock.NowMs(), c.end_to) << c.start << " " << c.n;
    EXPECT_GT(clock.sleeps(), 0u);
  }
}

TEST(ClockTest, DelayAcrossTheWrapOfTheTickCount) {
  plat::TestClock clock((uint64_t{1} << 32) - 30);
  plat::ScopedClock use(&clock);
  Clock_Delay_Ms(100);
  const uint64_t waited = clock.NowMs() - ((uint64_t{1} << 32) - 30);
  EXPECT_GE(waited, 40u);
  EXPECT_LT(waited, 200u);
  // As unsigned values these are neighbours, so the difference is 1; a signed subtraction would
  // overflow here.
  EXPECT_EQ(Clock_Elapsed(INT32_MAX, INT32_MIN), 1u);
}

}  // namespace
}  // namespace kelm
