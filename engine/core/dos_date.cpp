#include "engine/core/dos_date.h"

namespace kelm {

namespace {

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

bool Valid(const TDosDateTime& t) {
  return t.year >= 1980 && t.year <= 2107 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysIn(t.year, t.month) && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

}  // namespace

int32_t Dos_Pack_Time(const TDosDateTime& t) {
  if (!Valid(t)) return 0;
  const uint32_t date = static_cast<uint32_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
  const uint32_t time = static_cast<uint32_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
  return static_cast<int32_t>(date << 16 | time);
}

TDosDateTime Dos_Unpack_Time(int32_t stamp) {
  const auto s = static_cast<uint32_t>(stamp);
  TDosDateTime t;
  t.year = static_cast<uint16_t>(1980 + (s >> 25));
  t.month = static_cast<uint16_t>((s >> 21) & 0xF);
  t.day = static_cast<uint16_t>((s >> 16) & 0x1F);
  t.hour = static_cast<uint16_t>((s >> 11) & 0x1F);
  t.minute = static_cast<uint16_t>((s >> 5) & 0x3F);
  t.second = static_cast<uint16_t>((s & 0x1F) * 2);
  return Valid(t) ? t : TDosDateTime{};
}

int32_t Dos_Stamp_From_Tm(const std::tm& tm) {
  TDosDateTime t;
  t.year = static_cast<uint16_t>(tm.tm_year + 1900);
  t.month = static_cast<uint16_t>(tm.tm_mon + 1);
  t.day = static_cast<uint16_t>(tm.tm_mday);
  t.hour = static_cast<uint16_t>(tm.tm_hour);
  t.minute = static_cast<uint16_t>(tm.tm_min);
  t.second = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // leap second
  return Dos_Pack_Time(t);
}

int32_t Dos_Stamp_From_Time(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return Dos_Stamp_From_Tm(tm);
}

int32_t Date_Now_Dos() { return Dos_Stamp_From_Time(std::time(nullptr)); }

}  // namespace kelm
