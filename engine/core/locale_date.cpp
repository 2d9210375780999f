/*
 * Works out the user's order of day, month and year and formats dates with it. Date_Init_Locale
 * takes the order from the iDate setting or, when that is absent, from the C library's locale, and
 * stores it in the current instance's state. Date_To_Text reads it from there at each call, so a
 * change of instance or a Date_Set_Order affects the next date formatted.
 */
#include "engine/core/locale_date.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string>

#include "engine/core/instance_state.h"
#include "engine/core/numbers.h"
#include "platform/ini/intl_settings.h"

namespace kelm {

namespace {

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthAbbrevs[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kDayAbbrevs[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

const NumberFormat kNumberFormat{};

// The order of day, month and year in the C library's date format of the
// user's locale (the environment's, not the process's current locale).
int16_t OrderFromLocale() {
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return kDateOrderMdy;
  const std::string fmt = nl_langinfo_l(D_FMT, loc);
  freelocale(loc);
  auto pos = [&](const char* keys) {
    // A field that is missing keeps npos, the largest size_t, and so sorts after every field that
    // was found.
    size_t best = std::string::npos;
    for (const char* k = keys; *k; ++k) {
      const size_t p = fmt.find(std::string("%") + *k);
      if (p < best) best = p;
    }
    return best;
  };
  // "%d.%m.%Y" gives d=0, m=3, y=6 and so day first; "%m/%d/%Y" gives m=0, d=3 and falls through
  // to the month-first default. "%F" holds none of these keys, so all three are npos and it needs
  // its own test below.
  const size_t d = pos("de"), m = pos("mbB"), y = pos("yY");
  if (y < m && m < d) return kDateOrderYmd;
  if (d < m && m != std::string::npos) return kDateOrderDmy;
  if (fmt.find("%F") != std::string::npos) return kDateOrderYmd;
  return kDateOrderMdy;
}

}  // namespace

const NumberFormat& Num_Format() { return kNumberFormat; }

int16_t Date_Read_Intl_Order() {
  bool found = false;
  const std::string v = plat::IntlGet("iDate", &found);
  if (found) {
    // Read as the profile functions read a number: digits up to the first other
    // character; anything else counts as 0.
    int order = 0;
    for (char c : v) {
      // Stopping once the value passes 2 keeps it from overflowing on a long digit string: "300"
      // ends as 3. The result may still be out of range, which Date_Init_Locale corrects.
      if (c < '0' || c > '9' || order > 2) break;
      order = order * 10 + (c - '0');
    }
    return static_cast<int16_t>(order);
  }
  return OrderFromLocale();
}

void Date_Init_Locale() {
  int16_t order = Date_Read_Intl_Order();
  if (order < kDateOrderMdy || order > kDateOrderYmd) order = kDateOrderMdy;
  State<LocaleDateState>().date_order = order;
}

int16_t Date_Order() { return State<LocaleDateState>().date_order; }
void Date_Set_Order(int16_t order) { State<LocaleDateState>().date_order = order; }

ShortString Date_To_Text(int year, int month, int day) {
  const ShortString d = Str_From_Int_Width(day, 2, true);
  // 1995 becomes 95, and 2024 becomes 124 and then 24. A year already given as 95 stays as it is.
  int y = year > 1900 ? year - 1900 : year;
  // Years from 2000 on show their last two digits, as those before 2000 do.
  if (y >= 100 && y <= 199) y -= 100;
  const ShortString yy = Str_From_Int_Width(y, 2, true);
  // Must come before the table lookup below, which would otherwise read outside kMonthAbbrevs. The
  // day is not checked.
  if (month < 1 || month > 12) return ShortString("InvalidDate");
  const std::string_view m = kMonthAbbrevs[month - 1];
  ShortString r;
  switch (Date_Order()) {
    case kDateOrderMdy:
      r = ShortString(m) + "-" + d.view() + "-" + yy.view();
      break;
    case kDateOrderDmy:
      r = d + "-" + m + "-" + yy.view();
      break;
    // Date_Set_Order stores its argument unchecked, so any value other than the two above also
    // puts the year first.
    default:
      r = yy + "-" + m + "-" + d.view();
      break;
  }
  if (r.size() > 20) r.resize(20);
  return r;
}

const char* Date_Month_Name(int month) { return month >= 1 && month <= 12 ? kMonths[month - 1] : ""; }
const char* Date_Month_Abbrev(int month) {
  return month >= 1 && month <= 12 ? kMonthAbbrevs[month - 1] : "";
}
// Weekdays count from 0 for Sunday, while months count from 1; a number out of range gives an
// empty string.
const char* Date_Day_Name(int weekday) { return weekday >= 0 && weekday <= 6 ? kDays[weekday] : ""; }
const char* Date_Day_Abbrev(int weekday) {
  return weekday >= 0 && weekday <= 6 ? kDayAbbrevs[weekday] : "";
}

}  // namespace kelm
