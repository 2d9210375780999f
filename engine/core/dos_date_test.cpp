/*
 * Checks the stamp conversions against a hand-built bit pattern, by round trips at both ends of
 * the sign range, and with dates and times that must be refused. The last test uses the real clock
 * and fixed time_t values, which rely on the time zone being UTC.
 */
#include "engine/core/dos_date.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

bool Same(const TDosDateTime& a, const TDosDateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

TEST(DosDateTest, PackAndUnpack) {
  const TDosDateTime t{2005, 3, 7, 13, 45, 10};
  const int32_t stamp = Dos_Pack_Time(t);
  // The year is stored as 2005 - 1980 = 25 and the seconds halved, 10 / 2 = 5.
  EXPECT_EQ(static_cast<uint32_t>(stamp), (25u << 25 | 3u << 21 | 7u << 16 | 13u << 11 | 45u << 5 | 5u));
  EXPECT_TRUE(Same(Dos_Unpack_Time(stamp), t));
  // Stamp 0 has month 0 and day 0, so it is no date and can stand for "none".
  EXPECT_TRUE(Same(Dos_Unpack_Time(0), TDosDateTime{}));
  // A stamp with the top bit set (years from 2044) is still a date.
  const TDosDateTime late{2107, 12, 31, 23, 59, 58};
  EXPECT_LT(Dos_Pack_Time(late), 0);
  EXPECT_TRUE(Same(Dos_Unpack_Time(Dos_Pack_Time(late)), late));
}

TEST(DosDateTest, InvalidDatesAndTimes) {
  // Each entry breaks one rule only, so a failure points to the check that is missing.
  const TDosDateTime bad[] = {{1979, 12, 31, 0, 0, 0}, {2108, 1, 1, 0, 0, 0}, {2001, 2, 29, 0, 0, 0},
                              {2001, 13, 1, 0, 0, 0},  {2001, 1, 0, 0, 0, 0}, {2001, 1, 1, 24, 0, 0},
                              {2001, 1, 1, 0, 60, 0},  {2001, 1, 1, 0, 0, 60}};
  for (const TDosDateTime& t : bad) EXPECT_EQ(Dos_Pack_Time(t), 0) << t.year << "-" << t.month;
  // 2000 is a leap year because it divides by 400, unlike 2001 above.
  EXPECT_NE(Dos_Pack_Time({2000, 2, 29, 0, 0, 0}), 0);
  // Month 15 and 31 February in a stamp unpack to zeros.
  EXPECT_TRUE(Same(Dos_Unpack_Time(static_cast<int32_t>(15u << 21 | 1u << 16)), TDosDateTime{}));
  EXPECT_TRUE(Same(Dos_Unpack_Time(static_cast<int32_t>(2u << 21 | 31u << 16)), TDosDateTime{}));
  // Odd seconds round down.
  EXPECT_EQ(Dos_Unpack_Time(Dos_Pack_Time({2001, 1, 1, 0, 0, 11})).second, 10);
}

TEST(DosDateTest, NowIsAValidStamp) {
  const TDosDateTime now = Dos_Unpack_Time(Date_Now_Dos());
  // An invalid stamp would unpack to year 0 and fail here.
  EXPECT_GE(now.year, 2020);
  EXPECT_GE(now.month, 1);
  // TZ=UTC in tests: the epoch second 1 000 000 000 is 2001-09-09 01:46:40.
  EXPECT_TRUE(Same(Dos_Unpack_Time(Dos_Stamp_From_Time(1000000000)), TDosDateTime{2001, 9, 9, 1, 46, 40}));
  // Second 0 falls in 1970, before the first year a stamp can hold.
  EXPECT_EQ(Dos_Stamp_From_Time(0), 0);
}

}  // namespace
}  // namespace kelm
