/*
 * Works out when the next run is due and converts between day counts and Unix time. The settings
 * are read into a schedule whose start time is a bare fraction of a day; the due moment is the
 * whole day of now, plus an offset in days, plus that fraction. Nothing is kept between calls.
 */
#include "app/indexer/indexer_schedule.h"

#include <cmath>
#include <cstdio>

#include "app/components/kelm_engine.h"
#include "app/components/text_routines.h"
#include "app/program/program_settings.h"

namespace kelm {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// The time-of-day part of a stored moment (its date part is dropped).
double TimeOfDay(double d) {
  // Infinity and NaN have no fraction to take, so they give 9:00.
  if (!std::isfinite(d)) return 0.375;
  // Truncating toward zero keeps the fraction positive before the epoch as well: 46000.75 gives
  // 0.75 and -1.25 gives 0.25.
  return std::fabs(d - std::trunc(d));
}

}  // namespace

TIndexerSchedule LoadIndexerSchedule() {
  TIndexerSchedule s;
  SettingsBatch batch;
  // Without a batch the defaults stand as a whole.
  if (!batch.ok()) return s;
  s.automatic = ReadSettingBool("IndexerAuto", s.automatic);
  s.weekday = ReadSettingInteger("IndexerDay", s.weekday);
  s.frequency = ReadSettingString("IndexerFrequency", s.frequency);
  s.start_time = TimeOfDay(ReadSettingTime("IndexerStartTime", s.start_time));
  s.show_icon = ReadSettingBool("IndexerShow", s.show_icon);
  return s;
}

TDateTime NextRunTime(const TIndexerSchedule& schedule, TDateTime now) {
  const double day = std::floor(now);
  const double time = now - day;
  const double start = schedule.start_time;
  if (SameText(schedule.frequency, "Daily")) return time <= start ? day + start : day + 1 + start;
  if (SameText(schedule.frequency, "Weekly")) {
    // Day 0 (1899-12-30) was a Saturday: W counts 1 Monday .. 7 Sunday.
    const long w = ((static_cast<long>(day) % 7 + 7 + 5) % 7) + 1;
    // Taken modulo 7, a stored 0 and the computed 7 both mean Sunday. On a Monday (w = 1) with
    // weekday 0, -1 becomes 6 days ahead.
    long offset = ((schedule.weekday - w) % 7 + 7) % 7;
    if (offset == 0 && time > start) offset = 7;
    return day + offset + start;
  }
  return day + start;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
  return EncodeDate(year, month, day) +
         (hour * 3600.0 + minute * 60.0 + second) / kSecondsPerDay;
}

TDateTime DateTimeFromUnix(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec);
}

time_t UnixFromDateTime(TDateTime d) {
  const double day = std::floor(d);
  long secs = std::lround((d - day) * kSecondsPerDay);
  int year, month, mday;
  DecodeDate(day, &year, &month, &mday);
  // Rounding can reach a full day, as 0.999999 does with 86399.9 seconds. The date is already
  // decoded, so the time stops at 23:59:59.
  if (secs >= 86400) secs = 86399;
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = mday;
  local.tm_hour = static_cast<int>(secs / 3600);
  local.tm_min = static_cast<int>(secs / 60 % 60);
  local.tm_sec = static_cast<int>(secs % 60);
  // Lets mktime find out whether daylight saving applies on that date.
  local.tm_isdst = -1;
  return mktime(&local);
}

std::string DateTimeText(TDateTime d) {
  const time_t t = UnixFromDateTime(d);
  struct tm local;
  localtime_r(&t, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace kelm
