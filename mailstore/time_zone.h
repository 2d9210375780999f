// UTC to local time for mail dates. With the zone rules a date gets the
// offset that was in force on it (a summer message keeps its summer offset
// when converted in winter); without them, the offset in force now.
//
// The rules come in the shape of the Windows time-zone information: a bias
// (UTC = local + Bias minutes), a standard and a daylight bias, and two
// transition rules. The system provider derives them from the time-zone
// database for the year asked; tests install their own provider.
#pragma once

#include <cstdint>

#include "mailstore/civil_time.h"

namespace kelm::mail {

// When a zone switches: the occurrence-th (5: last) DayOfWeek (0 Sunday) of
// Month, at Hour:Minute:Second local time. Month 0: no switch.
struct TZoneRule {
  int Month = 0;
  int DayOfWeek = 0;
  int Occurrence = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

struct TTimeZoneInformation {
  int32_t Bias = 0;           // minutes, UTC = local + Bias
  TZoneRule StandardDate;     // daylight time ends (local daylight time)
  int32_t StandardBias = 0;
  TZoneRule DaylightDate;     // daylight time begins (local standard time)
  int32_t DaylightBias = 0;
};

class TTimeZoneRules {
 public:
  virtual ~TTimeZoneRules() = default;
  // The zone's rules for a year; false when the system has no zone
  // information (then the offset now is used).
  virtual bool ZoneInformation(int year, TTimeZoneInformation* tzi) = 0;
  // Local time minus UTC now, in seconds; false when unknown.
  virtual bool CurrentOffset(int32_t* seconds) = 0;
};

// The rules in use: the system's, or the one installed for tests (null puts
// the system's back).
TTimeZoneRules& ZoneRules();
void SetZoneRulesForTest(TTimeZoneRules* rules);

// The local date-time at which a rule switches in a year; false for a rule
// that names no valid day.
bool TransitionDate(const TZoneRule& rule, int year, TCivilSeconds* when);

// x (UTC) as local time into *result; false (and *result = x) when it cannot
// be converted.
bool LocalUtcConvert(TCivilSeconds* result, bool use_zone_rules, TCivilSeconds x);
// The local time of x, or x itself when it cannot be converted.
TCivilSeconds UtcToLocalDateTime(bool use_zone_rules, TCivilSeconds x);
// A UTC FILETIME as a local one (the ticks below a second kept).
bool UtcToLocalFileTime(uint64_t file_time, uint64_t* result, bool use_zone_rules);
// The packed local DOS date-time of a UTC FILETIME, as mail headers give
// dates; 0 when it cannot be converted or lies outside 1980..2107.
int32_t FileTimeToLocalDosDate(uint64_t file_time, bool use_zone_rules);

}  // namespace kelm::mail
