// DOS date-time stamps: the 32-bit packed local date and time of the FAT file
// system, two-second resolution. Date in the high word (year - 1980 in bits
// 9..15, month 5..8, day 0..4), time in the low word (hour 11..15, minute 5..10,
// seconds / 2 in 0..4).
#pragma once

#include <cstdint>
#include <ctime>

namespace kelm {

struct TDosDateTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
};

// The stamp of a date and time (odd seconds round down); 0 when the date
// (1980..2107) or the time is not valid.
int32_t Dos_Pack_Time(const TDosDateTime& t);
// The date and time of a stamp; six zeros when it is not a valid one.
TDosDateTime Dos_Unpack_Time(int32_t stamp);

// The stamp of a local time, and of a time_t read as local time.
int32_t Dos_Stamp_From_Tm(const std::tm& tm);
int32_t Dos_Stamp_From_Time(std::time_t t);

// The current local date and time as a stamp.
int32_t Date_Now_Dos();

}  // namespace kelm
