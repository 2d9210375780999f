// The indexer's schedule: when the next automatic run is due. Moments are
// local day counts since 1899-12-30 (whole days plus the fraction of a day).
#pragma once

#include <ctime>
#include <string>

namespace kelm {

using TDateTime = double;

struct TIndexerSchedule {
  bool automatic = true;           // "IndexerAuto"
  int weekday = 0;                 // "IndexerDay": 0 Sunday .. 6 Saturday
  std::string frequency = "Daily"; // "IndexerFrequency": "Daily", "Weekly" or anything else
  double start_time = 0.375;       // "IndexerStartTime", time of day only (9:00)
  bool show_icon = true;           // "IndexerShow"
};

// Reads the schedule from the settings; defaults for what is missing.
TIndexerSchedule LoadIndexerSchedule();

// Daily: today at the start time unless that has passed, else tomorrow.
// Weekly: the coming schedule day at the start time (a week on when today is
// the day and the time has passed). Any other frequency: today at the start
// time, so every tick after it reruns the update.
TDateTime NextRunTime(const TIndexerSchedule& schedule, TDateTime now);

// Local time conversions.
TDateTime DateTimeFromUnix(time_t t);
time_t UnixFromDateTime(TDateTime d);
// "YYYY-MM-DD HH:MM" for the log.
std::string DateTimeText(TDateTime d);
// Day counts of a local date and time.
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace kelm
