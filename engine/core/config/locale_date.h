// The locale set-up of an instance: the date order and the engine's fixed
// number formatting, and the engine's date text.
//
// Month and day names are English and fixed, so that texts and date words do
// not depend on the machine's locale.
#pragma once

#include <cstdint>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr int16_t kDateOrderMdy = 0;
constexpr int16_t kDateOrderDmy = 1;
constexpr int16_t kDateOrderYmd = 2;

struct LocaleDateState {
  int16_t date_order = kDateOrderMdy;
};

// The engine's number formatting, fixed for the whole process at instance start.
struct NumberFormat {
  char decimal_separator = '.';
  char thousands_separator = ',';
  const char* currency_symbol = "$";
  int currency_format = 0;           // symbol before the amount, no blank
  int negative_currency_format = 0;  // negative amounts in parentheses
  int currency_decimals = 2;
};
const NumberFormat& Num_Format();

// Instance start: the date order from win.ini's "Intl" / "iDate" (0 when absent
// or not 0..2), and the number formatting above.
void Date_Init_Locale();

int16_t Date_Order();
void Date_Set_Order(int16_t order);

// The date order the platform's international settings give (win.ini "Intl"
// "iDate": the settings store's value, else the locale's order), unchecked.
int32_t Date_Read_Intl_Order();

// "07-Mar-99": day, abbreviated month and year joined with "-" in the date
// order; "InvalidDate" for a month outside 1..12; at most 20 characters.
ShortString Date_To_Text(int year, int month, int day);

// English names: month 1..12, weekday 0..6 from Sunday; "" when out of range.
const char* Date_Month_Name(int month);
const char* Date_Month_Abbrev(int month);
const char* Date_Day_Name(int weekday);
const char* Date_Day_Abbrev(int weekday);

}  // namespace kelm
