// Time stamps: DOS date-time (the 32-bit packed local date and time of the FAT
// file system, two-second resolution: date in the high word with year-1980 in
// bits 9..15, month 5..8, day 0..4; time in the low word with hour 11..15,
// minute 5..10, seconds/2 0..4), FILETIME (100-ns ticks since 1601-01-01 UTC)
// and Unix nanoseconds.
#pragma once

#include <cstdint>
#include <ctime>

namespace kelm::plat {

struct DosDateTime {
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Packs a date and time; 0 when it is not a valid date (1980..2107) and time.
// Odd seconds round down.
uint32_t PackDosTime(const DosDateTime& t);
// Unpacks a stamp; false (and six zeros) when it is not a valid date and time.
bool UnpackDosTime(uint32_t stamp, DosDateTime* out);

// Unix seconds -> DOS stamp in local time; 0 outside 1980..2107.
uint32_t DosTimeFromUnix(time_t t);
// DOS stamp (local time) -> Unix seconds; false when the stamp is not valid.
bool DosTimeToUnix(uint32_t stamp, time_t* out);

// FILETIME <-> Unix nanoseconds.
uint64_t FileTimeFromUnixNs(int64_t unix_ns);
int64_t UnixNsFromFileTime(uint64_t filetime);

// The current time as a DOS stamp (local time).
uint32_t DosTimeNow();

}  // namespace kelm::plat
