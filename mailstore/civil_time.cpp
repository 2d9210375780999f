/*
 * Converts between civil date-times, seconds from 1970, FILETIME ticks and packed DOS times. Civil
 * seconds are the hub: the other forms are reached from them or turned into them. Both calendar
 * directions count days from 1 March of year 0, in eras of 400 years or 146097 days. The functions
 * share no state.
 */
#include "mailstore/civil_time.h"

#include "platform/fs/dos_time.h"

namespace kelm::mail {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11644473600;

// Rounds down where C++ division rounds toward zero: second -1 falls on day -1, not day 0.
constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 of a proleptic Gregorian date (Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years run from March, so the leap day comes last. For 1970-01-01, y is 1969, era 4, yoe 369,
  // doy 306 and doe 135080; 584388 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

TCivilSeconds CivilToSeconds(const TCivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

TCivilTime CivilFromSeconds(TCivilSeconds s) {
  const int64_t days = FloorDiv(s, 86400);
  const int64_t secs = s - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // The last term matters only on an era's final day, 146096, where yoe would otherwise reach 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  TCivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  return t;
}

int DayOfWeek(TCivilSeconds s) {
  // 1970-01-01 was a Thursday.
  const int64_t days = FloorDiv(s, 86400);
  // The remainder may be negative, hence the added 7: day -1 gives 10 % 7 = 3, Wednesday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap);
}

TCivilSeconds CivilOfFileTime(uint64_t file_time) {
  return static_cast<int64_t>(file_time / kTicksPerSecond) - kFileTimeEpochSeconds;
}

bool FileTimeOfCivil(TCivilSeconds s, uint64_t* file_time) {
  // The upper bound keeps the tick product within INT64_MAX. On failure *file_time stays
  // untouched.
  if (s < -kFileTimeEpochSeconds || s > INT64_MAX / kTicksPerSecond - kFileTimeEpochSeconds) return false;
  *file_time = static_cast<uint64_t>(s + kFileTimeEpochSeconds) * kTicksPerSecond;
  return true;
}

int32_t DosDateOfCivil(TCivilSeconds s) {
  if (s < CivilToSeconds({1980, 1, 1, 0, 0, 0}) || s >= CivilToSeconds({2108, 1, 1, 0, 0, 0})) return 0;
  const TCivilTime t = CivilFromSeconds(s);
  plat::DosDateTime d;
  d.year = static_cast<uint16_t>(t.year);
  d.month = static_cast<uint16_t>(t.month);
  d.day = static_cast<uint16_t>(t.day);
  d.hour = static_cast<uint16_t>(t.hour);
  d.minute = static_cast<uint16_t>(t.minute);
  d.second = static_cast<uint16_t>(t.second);
  // From 2044 the year offset reaches 64 and sets the top bit, so the result is negative.
  return static_cast<int32_t>(plat::PackDosTime(d));
}

}  // namespace kelm::mail
