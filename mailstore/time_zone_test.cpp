#include "mailstore/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace kelm::mail {
namespace {

TCivilSeconds At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return CivilToSeconds({y, mo, d, h, mi, s}); }

// Zone rules given by the test.
class FixedRules final : public TTimeZoneRules {
 public:
  bool known = true;
  TTimeZoneInformation tzi;
  int32_t offset_now = 0;
  bool offset_known = true;

  bool ZoneInformation(int, TTimeZoneInformation* out) override {
    if (known) *out = tzi;
    return known;
  }
  bool CurrentOffset(int32_t* seconds) override {
    if (offset_known) *seconds = offset_now;
    return offset_known;
  }
};

class ZoneRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetZoneRulesForTest(&rules_); }
  void TearDown() override { SetZoneRulesForTest(nullptr); }

  // Central Europe: UTC+1, daylight +1 from the last Sunday of March 2:00 to
  // the last Sunday of October 3:00.
  void Berlin() {
    rules_.tzi = {};
    rules_.tzi.Bias = -60;
    rules_.tzi.DaylightBias = -60;
    rules_.tzi.DaylightDate = {3, 0, 5, 2, 0, 0};
    rules_.tzi.StandardDate = {10, 0, 5, 3, 0, 0};
  }
  // Eastern Australia: UTC+10, daylight +1 from the first Sunday of October
  // 2:00 to the first Sunday of April 3:00.
  void Sydney() {
    rules_.tzi = {};
    rules_.tzi.Bias = -600;
    rules_.tzi.DaylightBias = -60;
    rules_.tzi.DaylightDate = {10, 0, 1, 2, 0, 0};
    rules_.tzi.StandardDate = {4, 0, 1, 3, 0, 0};
  }

  FixedRules rules_;
};

TEST(TransitionDate, TheOccurrenceOfAWeekdayInTheRulesMonth) {
  struct Case {
    TZoneRule rule;
    int year;
    TCivilSeconds want;
  };
  const Case cases[] = {
      {{3, 0, 2, 2, 0, 0}, 2009, At(2009, 3, 8, 2)},    // 1 March 2009 was a Sunday: the second is the 8th
      {{3, 0, 1, 2, 0, 0}, 2009, At(2009, 3, 1, 2)},    // a month beginning on the weekday: the 1st
      {{10, 0, 5, 3, 0, 0}, 2024, At(2024, 10, 27, 3)}, // last Sunday of October
      {{3, 0, 5, 2, 0, 0}, 2024, At(2024, 3, 31, 2)},   // the last is the fifth when there are five
      {{2, 4, 5, 0, 0, 0}, 2024, At(2024, 2, 29, 0)},   // last Thursday of a leap February
      {{2, 4, 5, 0, 0, 0}, 2023, At(2023, 2, 23, 0)},
      {{11, 0, 1, 2, 30, 15}, 2024, At(2024, 11, 3, 2, 30, 15)},
  };
  for (const Case& c : cases) {
    TCivilSeconds when = 0;
    ASSERT_TRUE(TransitionDate(c.rule, c.year, &when));
    EXPECT_EQ(when, c.want) << c.rule.Month << "/" << c.rule.Occurrence << " " << c.year;
  }
  const TZoneRule bad[] = {{0, 0, 1, 0, 0, 0}, {13, 0, 1, 0, 0, 0}, {3, 7, 1, 0, 0, 0},
                           {3, 0, 0, 0, 0, 0}, {3, 0, 6, 0, 0, 0}, {3, 0, 1, 24, 0, 0}};
  for (const TZoneRule& r : bad) {
    TCivilSeconds when = 42;
    EXPECT_FALSE(TransitionDate(r, 2024, &when));
    EXPECT_EQ(when, 42);
  }
}

TEST_F(ZoneRulesTest, AZoneWithoutDaylightSavingHasOneOffset) {
  rules_.tzi.Bias = -330;  // UTC+5:30
  for (TCivilSeconds x : {At(2024, 1, 15, 12), At(2024, 7, 15, 12), At(1999, 12, 31, 23, 59, 59)})
    EXPECT_EQ(UtcToLocalDateTime(true, x), x + 330 * 60);
}

TEST_F(ZoneRulesTest, TheSwitchHoursOfANorthernZone) {
  Berlin();
  struct Case {
    TCivilSeconds utc;
    int offset_hours;
  };
  // Daylight time begins at 1:00 UTC (2:00 local) and ends at 1:00 UTC
  // (3:00 local daylight time): that instant S is still daylight time, one
  // second later it is standard time.
  const Case cases[] = {
      {At(2024, 1, 10, 12), 1},           {At(2024, 3, 31, 0, 59, 59), 1}, {At(2024, 3, 31, 1), 2},
      {At(2024, 7, 1, 12), 2},            {At(2024, 10, 27, 0, 59, 59), 2}, {At(2024, 10, 27, 1), 2},
      {At(2024, 10, 27, 1, 0, 1), 1},     {At(2024, 12, 31, 23, 59, 59), 1},
  };
  for (const Case& c : cases) {
    TCivilSeconds local = 0;
    ASSERT_TRUE(LocalUtcConvert(&local, true, c.utc));
    EXPECT_EQ(local - c.utc, c.offset_hours * 3600) << c.utc;
  }
}

TEST_F(ZoneRulesTest, ASouthernJanuaryHasTheDaylightOffset) {
  Sydney();
  EXPECT_EQ(UtcToLocalDateTime(true, At(2024, 1, 15, 3)), At(2024, 1, 15, 14));
  EXPECT_EQ(UtcToLocalDateTime(true, At(2024, 7, 15, 3)), At(2024, 7, 15, 13));
  // Daylight time ends on 7 April 2024 at 3:00 local daylight time (16:00
  // UTC the day before) and begins on 6 October at 2:00 (16:00 UTC on the 5th).
  EXPECT_EQ(UtcToLocalDateTime(true, At(2024, 4, 6, 15, 59, 59)) - At(2024, 4, 6, 15, 59, 59), 11 * 3600);
  EXPECT_EQ(UtcToLocalDateTime(true, At(2024, 4, 6, 16)) - At(2024, 4, 6, 16), 10 * 3600);
  EXPECT_EQ(UtcToLocalDateTime(true, At(2024, 10, 5, 15, 59, 59)) - At(2024, 10, 5, 15, 59, 59), 10 * 3600);
  EXPECT_EQ(UtcToLocalDateTime(true, At(2024, 10, 5, 16)) - At(2024, 10, 5, 16), 11 * 3600);
}

TEST_F(ZoneRulesTest, WithoutRulesOrZoneInformationTheOffsetNowIsUsed) {
  Berlin();
  rules_.offset_now = 3 * 3600;
  const TCivilSeconds summer = At(2024, 7, 1, 12);
  EXPECT_EQ(UtcToLocalDateTime(false, summer), summer + 3 * 3600);
  rules_.known = false;
  EXPECT_EQ(UtcToLocalDateTime(true, summer), summer + 3 * 3600);
  // Nothing known at all: the time stays as it was, and says so.
  rules_.offset_known = false;
  TCivilSeconds local = 0;
  EXPECT_FALSE(LocalUtcConvert(&local, true, summer));
  EXPECT_EQ(local, summer);
  EXPECT_EQ(UtcToLocalDateTime(false, summer), summer);
}

TEST_F(ZoneRulesTest, RulesNamingNoDayLeaveTheTimeUnconverted) {
  Berlin();
  rules_.tzi.DaylightDate.Occurrence = 9;
  TCivilSeconds local = 0;
  EXPECT_FALSE(LocalUtcConvert(&local, true, At(2024, 7, 1)));
  EXPECT_EQ(local, At(2024, 7, 1));
}

TEST_F(ZoneRulesTest, FileTimesKeepTheirTicksAndGiveLocalDosDates) {
  Berlin();
  // 2024-07-01 10:20:30.1234567 UTC.
  uint64_t ft = 0;
  ASSERT_TRUE(FileTimeOfCivil(At(2024, 7, 1, 10, 20, 30), &ft));
  ft += 1234567;
  uint64_t local = 0;
  ASSERT_TRUE(UtcToLocalFileTime(ft, &local, true));
  EXPECT_EQ(local - ft, uint64_t{2} * 3600 * 10000000);
  // 12:20:30 local: seconds are halved in the DOS form.
  const int32_t want = ((2024 - 1980) << 25) | (7 << 21) | (1 << 16) | (12 << 11) | (20 << 5) | 15;
  EXPECT_EQ(FileTimeToLocalDosDate(ft, true), want);
  EXPECT_EQ(FileTimeToLocalDosDate(0, true), 0);  // 1601 has no DOS date
  EXPECT_EQ(FileTimeToLocalDosDate(~uint64_t{0}, true), 0);
}

TEST(CivilTime, DatesWeekdaysAndDosForm) {
  EXPECT_EQ(At(1970, 1, 1), 0);
  EXPECT_EQ(DayOfWeek(At(1970, 1, 1)), 4);
  EXPECT_EQ(DayOfWeek(At(2009, 3, 1)), 0);
  EXPECT_EQ(DayOfWeek(At(1601, 1, 1)), 1);
  const TCivilTime t = CivilFromSeconds(At(2000, 2, 29, 23, 59, 58));
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.second, 58);
  EXPECT_EQ(CivilOfFileTime(116444736000000000ull), 0);
  uint64_t ft = 1;
  EXPECT_FALSE(FileTimeOfCivil(At(1600, 12, 31), &ft));
  EXPECT_EQ(ft, 1u);
  EXPECT_EQ(DosDateOfCivil(At(1979, 12, 31, 23, 59, 59)), 0);
  EXPECT_EQ(DosDateOfCivil(At(1980, 1, 1)), (1 << 21) | (1 << 16));
  EXPECT_EQ(DosDateOfCivil(At(2108, 1, 1)), 0);
}

// The rules the system derives from its time-zone database give what
// localtime_r gives, hour by hour through a year, but for one instant: where
// daylight time lies within the year, its last instant S still counts as
// daylight time, which localtime_r already gives as standard time.
class SystemZone : public ::testing::Test {
 protected:
  void TearDown() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  static void Use(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
};

TEST_F(SystemZone, AgreesWithLocaltimeOverAYearOfHourlyStamps) {
  struct Case {
    const char* zone;
    int year;
    int ends;              // hourly stamps at which daylight time ends
    bool end_is_daylight;  // daylight time lies within the year
  };
  const Case cases[] = {
      {"Europe/Berlin", 2024, 1, true},    {"Europe/Berlin", 1997, 1, true}, {"Australia/Sydney", 2024, 1, false},
      {"America/New_York", 2023, 1, true}, {"Asia/Kolkata", 2024, 0, false}, {"UTC", 2024, 0, false},
  };
  for (const Case& c : cases) {
    Use(c.zone);
    int mismatches = 0, ends = 0;
    for (TCivilSeconds x = At(c.year, 1, 1); x < At(c.year + 1, 1, 1); x += 3600) {
      const time_t tt = static_cast<time_t>(x), before = tt - 1;
      struct tm tm, tm_before;
      ASSERT_NE(localtime_r(&tt, &tm), nullptr);
      ASSERT_NE(localtime_r(&before, &tm_before), nullptr);
      const bool at_end = tm_before.tm_isdst > 0 && tm.tm_isdst == 0;
      ends += at_end;
      const TCivilSeconds want = x + (at_end && c.end_is_daylight ? tm_before.tm_gmtoff : tm.tm_gmtoff);
      const TCivilSeconds got = UtcToLocalDateTime(true, x);
      if (got != want && ++mismatches <= 3) ADD_FAILURE() << c.zone << " at " << x << ": " << got - x;
    }
    EXPECT_EQ(mismatches, 0) << c.zone << " " << c.year;
    EXPECT_EQ(ends, c.ends) << c.zone << " " << c.year;
  }
}

TEST_F(SystemZone, DerivedRulesHaveTheShapeOfTheZone) {
  Use("Europe/Berlin");
  TTimeZoneInformation tzi;
  ASSERT_TRUE(ZoneRules().ZoneInformation(2024, &tzi));
  EXPECT_EQ(tzi.Bias, -60);
  EXPECT_EQ(tzi.DaylightBias, -60);
  EXPECT_EQ(tzi.DaylightDate.Month, 3);
  EXPECT_EQ(tzi.DaylightDate.Occurrence, 5);
  EXPECT_EQ(tzi.DaylightDate.Hour, 2);
  EXPECT_EQ(tzi.StandardDate.Month, 10);
  EXPECT_EQ(tzi.StandardDate.Hour, 3);
  Use("Asia/Kolkata");
  ASSERT_TRUE(ZoneRules().ZoneInformation(2024, &tzi));
  EXPECT_EQ(tzi.Bias, -330);
  EXPECT_EQ(tzi.StandardDate.Month, 0);
  // A summer message converted in winter keeps its summer offset.
  Use("Europe/Berlin");
  EXPECT_EQ(UtcToLocalDateTime(true, At(2024, 7, 1, 12)), At(2024, 7, 1, 14));
}

}  // namespace
}  // namespace kelm::mail
