/*
 * Converts between DOS stamps, Unix seconds, Unix nanoseconds and FILETIME ticks. DOS stamps pass
 * through DosDateTime in both directions, and one validity check guards packing and unpacking
 * alike, so 0 can stand for "no valid time". Conversions to and from Unix seconds use the
 * process's local time zone.
 */
#include "platform/fs/dos_time.h"

#include <cstdint>

namespace kelm::plat {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The month test must come before DaysInMonth, which uses the month as an array index.
bool Valid(const DosDateTime& t) {
  return t.year >= 1980 && t.year <= 2107 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour < 24 && t.minute < 60 && t.second < 60;
}

// FILETIME of 1970-01-01 00:00 UTC.
constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;

}  // namespace

uint32_t PackDosTime(const DosDateTime& t) {
  if (!Valid(t)) return 0;
  // 2005-03-07 gives 25 << 9 | 3 << 5 | 7 = 0x3267, and 13:45:10 gives 13 << 11 | 45 << 5 | 5 =
  // 0x6DA5.
  uint32_t date = (uint32_t(t.year - 1980) << 9) | (uint32_t(t.month) << 5) | t.day;
  uint32_t time = (uint32_t(t.hour) << 11) | (uint32_t(t.minute) << 5) | (t.second / 2u);
  return (date << 16) | time;
}

bool UnpackDosTime(uint32_t stamp, DosDateTime* out) {
  DosDateTime t;
  uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
  t.year = static_cast<uint16_t>(1980 + (date >> 9));
  t.month = static_cast<uint16_t>((date >> 5) & 15);
  t.day = static_cast<uint16_t>(date & 31);
  t.hour = static_cast<uint16_t>(time >> 11);
  t.minute = static_cast<uint16_t>((time >> 5) & 63);
  t.second = static_cast<uint16_t>((time & 31) * 2);
  // The bit fields can hold more than a calendar allows, such as month 15, hour 31 or second 62.
  if (!Valid(t)) {
    *out = DosDateTime{};
    return false;
  }
  *out = t;
  return true;
}

uint32_t DosTimeFromUnix(time_t t) {
  struct tm tm;
  if (!localtime_r(&t, &tm)) return 0;
  DosDateTime d;
  int year = tm.tm_year + 1900;
  // Tested as an int, before the cast to 16 bits could wrap a far-off year into range.
  if (year < 1980 || year > 2107) return 0;
  d.year = static_cast<uint16_t>(year);
  d.month = static_cast<uint16_t>(tm.tm_mon + 1);
  d.day = static_cast<uint16_t>(tm.tm_mday);
  d.hour = static_cast<uint16_t>(tm.tm_hour);
  d.minute = static_cast<uint16_t>(tm.tm_min);
  d.second = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // leap second
  return PackDosTime(d);
}

bool DosTimeToUnix(uint32_t stamp, time_t* out) {
  DosDateTime d;
  if (!UnpackDosTime(stamp, &d)) return false;
  struct tm tm = {};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = d.hour;
  tm.tm_min = d.minute;
  tm.tm_sec = d.second;
  // A negative value lets mktime work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  // -1 is also the second before 1970, but stamps start in 1980, so here it can only mean failure.
  if (t == static_cast<time_t>(-1)) return false;
  *out = t;
  return true;
}

uint64_t FileTimeFromUnixNs(int64_t unix_ns) {
  // Floor division keeps times before 1970 exact.
  int64_t ticks = unix_ns / 100;
  // Division truncates toward zero: -150 ns gives -1 with remainder -50, and the step down makes
  // it -2.
  if (unix_ns % 100 < 0) --ticks;
  int64_t ft = ticks + kUnixEpochFileTime;
  return ft < 0 ? 0 : static_cast<uint64_t>(ft);
}

int64_t UnixNsFromFileTime(uint64_t filetime) {
  constexpr int64_t kMax = INT64_MAX / 100;
  // Past this limit the multiplication by 100 would overflow, so the result saturates.
  if (filetime > static_cast<uint64_t>(kMax) + kUnixEpochFileTime) return INT64_MAX;
  return (static_cast<int64_t>(filetime) - kUnixEpochFileTime) * 100;
}

uint32_t DosTimeNow() { return DosTimeFromUnix(time(nullptr)); }

}  // namespace kelm::plat
