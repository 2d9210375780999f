/*
 * Converts between the engine's date fields and the platform's packed stamp. The unsigned 32 bits
 * are carried in an int32_t, so stamps from 2044 on are negative and sort before earlier dates
 * when compared as signed numbers.
 */
#include "engine/core/dos_date.h"

#include "platform/fs/dos_time.h"

namespace kelm {

int32_t Dos_Pack_Time(const TDosDateTime& t) {
  const plat::DosDateTime p{t.year, t.month, t.day, t.hour, t.minute, t.second};
  return static_cast<int32_t>(plat::PackDosTime(p));
}

TDosDateTime Dos_Unpack_Time(int32_t stamp) {
  plat::DosDateTime p;
  if (!plat::UnpackDosTime(static_cast<uint32_t>(stamp), &p)) return TDosDateTime{};
  return TDosDateTime{p.year, p.month, p.day, p.hour, p.minute, p.second};
}

int32_t Dos_Stamp_From_Time(std::time_t t) { return static_cast<int32_t>(plat::DosTimeFromUnix(t)); }

int32_t Date_Now_Dos() { return static_cast<int32_t>(plat::DosTimeNow()); }

}  // namespace kelm
