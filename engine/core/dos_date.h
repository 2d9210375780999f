// DOS date-time stamps in the engine's terms: the 32-bit packed local date and
// time of the FAT file system, two-second resolution (the platform's file layer
// holds the packing itself).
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

// The stamp of a time_t read as local time; 0 outside 1980..2107.
int32_t Dos_Stamp_From_Time(std::time_t t);

// The current local date and time as a stamp.
int32_t Date_Now_Dos();

}  // namespace kelm
