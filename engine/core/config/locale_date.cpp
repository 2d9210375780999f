/*
 * Keeps the date order of an instance and turns dates into short texts with fixed English names.
 * Date_Init_Locale stores the order from the settings in the current instance's LocaleDateState,
 * where Date_To_Text reads it at each call. Date_Set_Order replaces it without a check. The name
 * tables and the number format are constants shared by the whole process.
 */
#include "engine/core/config/locale_date.h"

#include <cstring>
#include <string>

#include "engine/core/instance_state.h"
#include "engine/core/strings/numbers.h"
#include "platform/ini/profile.h"

namespace kelm {

namespace {

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthAbbrevs[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kDayAbbrevs[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

const NumberFormat kNumberFormat{};

}  // namespace

const NumberFormat& Num_Format() { return kNumberFormat; }

int32_t Date_Read_Intl_Order() {
  // win.ini's value: the settings store's when set, else the locale's order.
  return plat::WinIniGetInt("Intl", "iDate", kDateOrderMdy);
}

void Date_Init_Locale() {
  // A value outside 0..2 would reach the date-phrase recogniser too: month-day-year.
  const int32_t order = Date_Read_Intl_Order();
  // The range is checked before narrowing: 65537 cast to int16_t first would become 1 and pass as
  // day-month-year.
  State<LocaleDateState>().date_order =
      order >= kDateOrderMdy && order <= kDateOrderYmd ? static_cast<int16_t>(order) : kDateOrderMdy;
}

int16_t Date_Order() { return State<LocaleDateState>().date_order; }
void Date_Set_Order(int16_t order) { State<LocaleDateState>().date_order = order; }

ShortString Date_To_Text(int year, int month, int day) {
  const ShortString d = Str_From_Int_Width(day, 2, true);
  // 1999 becomes 99 and 2005 becomes 105, then 5, shown as "05". 1900 itself is not reduced and
  // shows all four digits; 2100 gives 200, outside the second step's range, and stays "200".
  int y = year > 1900 ? year - 1900 : year;
  // Years from 2000 on show their last two digits, as those before 2000 do.
  if (y >= 100 && y <= 199) y -= 100;
  const ShortString yy = Str_From_Int_Width(y, 2, true);
  // Guards the table access below. Day and year are not checked, so a day of 123 is printed as it
  // is.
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
    // Takes year-month-day and also any other value given to Date_Set_Order, such as 5.
    default:
      r = yy + "-" + m + "-" + d.view();
      break;
  }
  // An ordinary date has 9 characters; only extreme numbers reach this limit.
  if (r.size() > 20) r.resize(20);
  return r;
}

const char* Date_Month_Name(int month) { return month >= 1 && month <= 12 ? kMonths[month - 1] : ""; }
const char* Date_Month_Abbrev(int month) {
  return month >= 1 && month <= 12 ? kMonthAbbrevs[month - 1] : "";
}
const char* Date_Day_Name(int weekday) { return weekday >= 0 && weekday <= 6 ? kDays[weekday] : ""; }
const char* Date_Day_Abbrev(int weekday) {
  return weekday >= 0 && weekday <= 6 ? kDayAbbrevs[weekday] : "";
}

}  // namespace kelm
