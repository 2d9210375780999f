/*
 * Turns UTC into local time, either by a year's transition rules or by the offset in force now.
 * LocalUtcConvert does the work and the FILETIME, DOS date and date-time functions wrap it. It
 * asks ZoneRules() for the provider, which is the installed test one or a single shared system
 * provider. The system provider has no rule text to read: it probes localtime_r across the year
 * and rebuilds rules from the offset changes it finds.
 */
#include "mailstore/time_zone.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kelm::mail {

namespace {

constexpr int64_t kDay = 86400;

// The rules of the time-zone database (TZ, else /etc/localtime), read through
// localtime_r: the year's offset changes are found and written as rules.
class SystemZoneRules final : public TTimeZoneRules {
 public:
  // Each year is derived once and cached, years that fit no rules included. The cache belongs to
  // one TZ value and is dropped when that changes; the mutex guards both.
  bool ZoneInformation(int year, TTimeZoneInformation* tzi) override {
    std::lock_guard<std::mutex> guard(mu_);
    // localtime_r need not reread TZ by itself, so a changed variable takes effect through this
    // call.
    tzset();
    const char* tz = getenv("TZ");
    const std::string zone = tz ? tz : "\x01";  // "\x01": no TZ at all
    if (zone != zone_) {
      cache_.clear();
      zone_ = zone;
    }
    auto it = cache_.find(year);
    if (it == cache_.end()) it = cache_.emplace(year, Derive(year)).first;
    if (!it->second.known) return false;
    *tzi = it->second.tzi;
    return true;
  }

  bool CurrentOffset(int32_t* seconds) override {
    tzset();
    int32_t off = 0;
    if (!OffsetAt(time(nullptr), &off, nullptr)) return false;
    *seconds = off;
    return true;
  }

 private:
  // With known false, the year could not be expressed as rules, and callers fall back to the
  // offset now.
  struct Entry {
    bool known = false;
    TTimeZoneInformation tzi;
  };
  struct Change {
    int64_t at;  // first second of the new offset (UTC)
    int32_t before, after;
  };

  static bool OffsetAt(int64_t t, int32_t* off, bool* dst) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tm;
    if (!localtime_r(&tt, &tm)) return false;
    *off = static_cast<int32_t>(tm.tm_gmtoff);
    if (dst) *dst = tm.tm_isdst > 0;
    return true;
  }

  static TZoneRule RuleAt(TCivilSeconds local) {
    const TCivilTime t = CivilFromSeconds(local);
    TZoneRule r;
    r.Month = t.month;
    r.DayOfWeek = DayOfWeek(local);
    // A day among the month's last seven is stored as 5, "last": 31 March gives 38 > 31, so 5,
    // while 14 March gives 13 / 7 + 1 = 2. TransitionDate steps back from 5 to the same day.
    r.Occurrence = t.day + 7 > DaysInMonth(t.year, t.month) ? 5 : (t.day - 1) / 7 + 1;
    r.Hour = t.hour;
    r.Minute = t.minute;
    r.Second = t.second;
    return r;
  }

  // Compares the offset at the two ends of each day of the year and, where they differ, bisects
  // that day for the second of the change. A third change ends the scan, since no rule pair can
  // hold it.
  static Entry Derive(int year) {
    Entry e;
    const int64_t start = CivilToSeconds({year, 1, 1, 0, 0, 0});
    const int64_t end = CivilToSeconds({year + 1, 1, 1, 0, 0, 0});
    int32_t prev = 0;
    if (!OffsetAt(start, &prev, nullptr)) return e;
    std::vector<Change> changes;
    for (int64_t lo = start; lo < end && changes.size() <= 2; lo += kDay) {
      const int64_t hi_end = std::min(lo + kDay, end);
      int32_t off = 0;
      if (!OffsetAt(hi_end, &off, nullptr)) return e;
      if (off == prev) continue;
      int64_t a = lo, b = hi_end;  // offset prev at a, off at b
      // Halving a day's 86400 seconds takes at most 17 probes and leaves b as the first second of
      // the new offset.
      while (b - a > 1) {
        const int64_t m = a + (b - a) / 2;
        int32_t mid = 0;
        if (!OffsetAt(m, &mid, nullptr)) return e;
        (mid == prev ? a : b) = m;
      }
      changes.push_back({b, prev, off});
      prev = off;
    }
    // Both transition months stay 0, which LocalUtcConvert reads as a single offset all year.
    // UTC+5:30 is 19800 seconds and gives Bias -330.
    if (changes.empty()) {
      e.known = true;
      e.tzi.Bias = -prev / 60;
      return e;
    }
    // Two changes between the same two offsets fit the shape of the rules;
    // anything else (a zone changing its rules that year) does not.
    if (changes.size() != 2 || changes[0].before != changes[1].after ||
        changes[0].after != changes[1].before)
      return e;
    // The larger offset counts as daylight time, whatever tm_isdst says. In a southern zone the
    // year's first change is therefore the end of daylight time, and begin is the second.
    const int32_t standard = std::min(changes[0].before, changes[0].after);
    const int32_t daylight = std::max(changes[0].before, changes[0].after);
    const Change& begin = changes[0].after == daylight ? changes[0] : changes[1];
    const Change& finish = changes[0].after == daylight ? changes[1] : changes[0];
    e.known = true;
    e.tzi.Bias = -standard / 60;
    e.tzi.StandardBias = 0;
    e.tzi.DaylightBias = -(daylight - standard) / 60;
    // Rules are in the local time running just before the switch, hence the crossed offsets.
    // Berlin 2024 switches at 1:00 UTC both times: plus 3600 gives 2:00 in March, plus 7200 gives
    // 3:00 in October.
    e.tzi.DaylightDate = RuleAt(begin.at + standard);
    e.tzi.StandardDate = RuleAt(finish.at + daylight);
    return e;
  }

  std::mutex mu_;
  std::string zone_;
  std::map<int, Entry> cache_;
};

SystemZoneRules& SystemRules() {
  static SystemZoneRules rules;
  return rules;
}

TTimeZoneRules* g_test_rules = nullptr;

bool ValidRule(const TZoneRule& r) {
  return r.Month >= 1 && r.Month <= 12 && r.DayOfWeek >= 0 && r.DayOfWeek <= 6 && r.Occurrence >= 1 &&
         r.Occurrence <= 5 && r.Hour >= 0 && r.Hour <= 23 && r.Minute >= 0 && r.Minute <= 59 &&
         r.Second >= 0 && r.Second <= 59;
}

// The conversion with the offset in force now, as FILETIME values convert.
bool ConvertWithOffsetNow(TCivilSeconds* result, TCivilSeconds x) {
  uint64_t ft = 0;
  int32_t off = 0;
  // The offset now is applied whatever the date of x. Times a FILETIME cannot hold fail before
  // *result is written.
  if (!FileTimeOfCivil(x, &ft) || !ZoneRules().CurrentOffset(&off)) return false;
  uint64_t local = 0;
  if (!FileTimeOfCivil(x + off, &local)) return false;
  *result = CivilOfFileTime(local);
  return true;
}

}  // namespace

TTimeZoneRules& ZoneRules() { return g_test_rules ? *g_test_rules : SystemRules(); }

// The pointer is kept, not owned, so the provider must outlive its installation.
void SetZoneRulesForTest(TTimeZoneRules* rules) { g_test_rules = rules; }

bool TransitionDate(const TZoneRule& rule, int year, TCivilSeconds* when) {
  if (!ValidRule(rule)) return false;
  const TCivilSeconds first = CivilToSeconds({year, rule.Month, 1, 0, 0, 0});
  // Finds the first matching weekday, adds whole weeks, then steps back while past the month's
  // end. Last Sunday of October 2024: the 1st is a Tuesday, so 1 + 5 + 28 = 34, which becomes 27.
  int day = 1 + (rule.DayOfWeek - DayOfWeek(first) + 7) % 7 + 7 * (rule.Occurrence - 1);
  while (day > DaysInMonth(year, rule.Month)) day -= 7;
  *when = CivilToSeconds({year, rule.Month, day, rule.Hour, rule.Minute, rule.Second});
  return true;
}

// *result is set to x before anything can fail, so it holds the unconverted time whenever false is
// returned.
bool LocalUtcConvert(TCivilSeconds* result, bool use_zone_rules, TCivilSeconds x) {
  *result = x;
  if (!use_zone_rules) return ConvertWithOffsetNow(result, x);
  TTimeZoneInformation tzi;
  // The year is taken from the UTC time, so around New Year it can differ from the local one.
  const int year = CivilFromSeconds(x).year;
  if (!ZoneRules().ZoneInformation(year, &tzi)) return ConvertWithOffsetNow(result, x);
  if (tzi.StandardDate.Month == 0) {
    *result = x - static_cast<int64_t>(tzi.Bias + tzi.StandardBias) * 60;
    return true;
  }
  TCivilSeconds d = 0, s = 0;
  if (!TransitionDate(tzi.DaylightDate, year, &d) || !TransitionDate(tzi.StandardDate, year, &s)) return false;
  // Each switch is moved to UTC with the bias in force before it, so both compare directly with x.
  // For Berlin, 2:00 less 60 minutes and 3:00 less 120 both give 1:00 UTC. When d comes after s,
  // daylight time spans the new year and covers both ends of the year.
  d += static_cast<int64_t>(tzi.Bias + tzi.StandardBias) * 60;  // daylight time begins (UTC)
  s += static_cast<int64_t>(tzi.Bias + tzi.DaylightBias) * 60;  // standard time returns (UTC)
  // Daylight time that lies within the year includes its last instant S;
  // one that spans the new year ends before S.
  const bool daylight = d > s ? (x >= d || x < s) : (d < s && d <= x && x <= s);
  *result = x - static_cast<int64_t>(tzi.Bias + (daylight ? tzi.DaylightBias : tzi.StandardBias)) * 60;
  return true;
}

TCivilSeconds UtcToLocalDateTime(bool use_zone_rules, TCivilSeconds x) {
  TCivilSeconds r = x;
  // The return value can be ignored, as a failure leaves r equal to x.
  LocalUtcConvert(&r, use_zone_rules, x);
  return r;
}

bool UtcToLocalFileTime(uint64_t file_time, uint64_t* result, bool use_zone_rules) {
  // Conversion works in whole seconds; the remainder of the 10,000,000 ticks per second is added
  // back at the end.
  const TCivilSeconds x = CivilOfFileTime(file_time);
  TCivilSeconds local = 0;
  if (!LocalUtcConvert(&local, use_zone_rules, x)) return false;
  uint64_t ft = 0;
  if (!FileTimeOfCivil(local, &ft)) return false;
  *result = ft + file_time % 10000000;
  return true;
}

int32_t FileTimeToLocalDosDate(uint64_t file_time, bool use_zone_rules) {
  TCivilSeconds local = 0;
  if (!LocalUtcConvert(&local, use_zone_rules, CivilOfFileTime(file_time))) return 0;
  return DosDateOfCivil(local);
}

}  // namespace kelm::mail
