// The international settings that Windows programs read from win.ini, section
// "Intl": taken from the user settings store when set there, otherwise derived
// from the C library's locale (LC_TIME, LC_NUMERIC, LC_MONETARY as the program
// set them with setlocale).
#pragma once

#include <string>
#include <string_view>

namespace kelm::plat {

// User-root key whose REG_SZ values override the locale, one per "Intl" key.
inline constexpr const char* kIntlSettingsKey = "Control Panel\\International";

// The value of an "Intl" key (case-insensitive name): the settings store's
// value when set, else the locale's. found (optional) is false for a key that
// neither gives; the result is then empty.
std::string IntlGet(std::string_view key, bool* found = nullptr);

// The locale's value alone. Keys: iDate, sDate, sShortDate, sLongDate, iTime,
// sTime, sTimeFormat, iTLZero, s1159, s2359, sDecimal, sThousand, sList,
// sCurrency, iCurrDigits. Empty (found false) for others. What a locale
// leaves empty (the "C" locale has no thousands separator or currency) takes
// the United States value: "," (or "." beside a decimal comma), "$".
std::string IntlFromLocale(std::string_view key, bool* found = nullptr);

// Pieces of a strftime date format (nl_langinfo(D_FMT)), exposed for tests:
// the date order (0 month-day-year, 1 day-month-year, 2 year-month-day; 0
// when the format shows no order), the separator after the first field ("/"
// when none), and the Windows date picture ("%d.%m.%Y" gives "dd.MM.yyyy").
int DateOrderFromFormat(std::string_view d_fmt);
std::string DateSeparatorFromFormat(std::string_view d_fmt);
std::string DatePictureFromFormat(std::string_view d_fmt);
// The Windows time picture of a strftime time format ("%H:%M:%S" gives
// "HH:mm:ss", "%I:%M:%S %p" gives "hh:mm:ss tt").
std::string TimePictureFromFormat(std::string_view t_fmt);

}  // namespace kelm::plat
