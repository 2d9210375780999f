// Dates and times of mail items without a zone: civil seconds (a date and time
// counted in seconds from 1970-01-01 00:00, read as UTC or as local time by
// context), Windows FILETIME values (100-ns ticks from 1601-01-01 UTC) and
// packed MS-DOS date-times (date in the high 16 bits, time in the low 16).
#pragma once

#include <cstdint>

namespace kelm::mail {

using TCivilSeconds = int64_t;

struct TCivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

TCivilSeconds CivilToSeconds(const TCivilTime& t);
TCivilTime CivilFromSeconds(TCivilSeconds s);
// 0 Sunday .. 6 Saturday.
int DayOfWeek(TCivilSeconds s);
int DaysInMonth(int year, int month);

// FILETIME <-> civil seconds; the ticks below one second are dropped.
TCivilSeconds CivilOfFileTime(uint64_t file_time);
// False for a time before 1601 (no FILETIME holds it).
bool FileTimeOfCivil(TCivilSeconds s, uint64_t* file_time);

// The packed DOS date-time of a civil time; 0 outside 1980..2107.
int32_t DosDateOfCivil(TCivilSeconds s);

}  // namespace kelm::mail
