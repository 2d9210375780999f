/*
 * Checks the due times against a table of fixed moments in December 2026, the conversions there
 * and back, and the reading of stored settings. The due times depend only on the arguments, so no
 * clock is involved; the settings test writes to the settings store and reads back through
 * LoadIndexerSchedule.
 */
#include "app/indexer/indexer_schedule.h"

#include <gtest/gtest.h>

#include "app/program/program_settings.h"

namespace kelm {
namespace {

// 2026-12-13 is a Sunday.
TDateTime At(int day, int hour, int minute = 0, int second = 0) {
  return EncodeDateTime(2026, 12, day, hour, minute, second);
}

TEST(NextRunTimeTest, TheTableOfTheSchedule) {
  TIndexerSchedule daily;  // 9:00 daily
  TIndexerSchedule weekly;
  // In lower case on purpose: the frequency is compared without regard to case.
  weekly.frequency = "weekly";
  weekly.weekday = 0;  // Sunday
  TIndexerSchedule other;
  other.frequency = "Hourly";
  const struct {
    const TIndexerSchedule* schedule;
    TDateTime now, next;
  } kCases[] = {
      {&daily, At(14, 10), At(15, 9)},      // started at 10:00: tomorrow
      {&daily, At(14, 8), At(14, 9)},       // before: today
      {&daily, At(14, 9), At(14, 9)},       // exactly at the time: today
      {&daily, At(15, 9, 0, 30), At(16, 9)},
      {&weekly, At(13, 8), At(13, 9)},      // Sunday 8:00: today
      {&weekly, At(13, 10), At(20, 9)},     // Sunday 10:00: a week on
      {&weekly, At(14, 8), At(20, 9)},      // Monday: the coming Sunday
      {&weekly, At(19, 23), At(20, 9)},     // Saturday night
      {&other, At(14, 10), At(14, 9)},      // unknown: today, already past
  };
  // The tolerance of 1e-9 days is less than a tenth of a millisecond, room enough for rounding in
  // the fractions.
  for (const auto& c : kCases)
    EXPECT_NEAR(NextRunTime(*c.schedule, c.now), c.next, 1e-9) << DateTimeText(c.now) << " " << c.schedule->frequency;
  // Covers the wrap at the week's end: from Sunday (7) to Saturday (6) the difference of -1
  // becomes 6 days, so the 13th leads to the 19th.
  TIndexerSchedule saturday = weekly;
  saturday.weekday = 6;
  EXPECT_NEAR(NextRunTime(saturday, At(13, 8)), At(19, 9), 1e-9);
}

TEST(NextRunTimeTest, LocalTimeConversionsRoundTrip) {
  const TDateTime d = At(14, 9, 30, 10);
  EXPECT_EQ(DateTimeText(d), "2026-12-14 09:30");
  EXPECT_NEAR(DateTimeFromUnix(UnixFromDateTime(d)), d, 1e-9);
  EXPECT_NEAR(EncodeDateTime(1899, 12, 30), 0, 1e-12);
}

TEST(IndexerScheduleTest, SettingsGiveTheScheduleWithTheDateDropped) {
  // Read before anything is written, so it sees the default.
  EXPECT_EQ(LoadIndexerSchedule().frequency, "Daily");
  {
    // The inner block ends this batch before LoadIndexerSchedule opens its own.
    SettingsBatch batch;
    WriteSettingBool("IndexerAuto", false);
    WriteSettingInteger("IndexerDay", 3);
    WriteSettingString("IndexerFrequency", "Weekly");
    WriteSettingTime("IndexerStartTime", 46000.75);
    WriteSettingBool("IndexerShow", false);
  }
  const TIndexerSchedule s = LoadIndexerSchedule();
  EXPECT_FALSE(s.automatic);
  EXPECT_EQ(s.weekday, 3);
  EXPECT_EQ(s.frequency, "Weekly");
  EXPECT_NEAR(s.start_time, 0.75, 1e-9);
  EXPECT_FALSE(s.show_icon);
}

}  // namespace
}  // namespace kelm
