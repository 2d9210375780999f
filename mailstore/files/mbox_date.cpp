#include "mailstore/files/mbox_date.h"

#include <cctype>
#include <string>

#include "mailstore/civil_time.h"

namespace kelm::mail {

namespace {

// Two decimal digits at s[at]; -1 when they are not.
int Two_Digits(const std::string& s, size_t at) {
  if (at + 2 > s.size() || !isdigit(static_cast<unsigned char>(s[at])) ||
      !isdigit(static_cast<unsigned char>(s[at + 1])))
    return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

int Month_Of(std::string token) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (char& c : token) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (int m = 0; m < 12; ++m)
    if (token == kMonths[m]) return m + 1;
  return 0;
}

}  // namespace

int32_t MboxParseDate(std::string_view in, bool day_first) {
  std::string s(in.substr(0, 255));
  // The time: hh:mm around the first ":", then :ss where the five stood.
  bool have_time = false;
  int hour = 0, minute = 0, second = 0;
  const size_t colon = s.find(':');
  if (colon != std::string::npos && colon >= 2) {
    hour = Two_Digits(s, colon - 2);
    minute = Two_Digits(s, colon + 1);
    const size_t at = colon - 2;
    s.erase(at, 5);
    if (hour >= 0 && minute >= 0) {
      have_time = true;
      if (at < s.size() && s[at] == ':') {
        second = Two_Digits(s, at + 1);
        s.erase(at, 3);
        if (second < 0) have_time = false;
      }
    }
    if (!have_time) hour = minute = second = 0;
  }
  // Tokens: runs of characters with codes 48 and above.
  int values[6] = {0, 0, 0, 0, 0, 0};
  int n = 0;
  const int wanted = have_time ? 3 : 6;
  size_t i = 0;
  while (i < s.size() && n < wanted) {
    if (static_cast<unsigned char>(s[i]) < 48) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && static_cast<unsigned char>(s[j]) >= 48) ++j;
    const std::string token = s.substr(i, j - i);
    i = j;
    bool number = token.size() <= 9;
    for (char c : token) number = number && isdigit(static_cast<unsigned char>(c));
    if (number) {
      values[n++] = std::stoi(token);
    } else if (const int m = Month_Of(token)) {
      values[n++] = m;
    }
  }
  if (n < 3) return 0;
  TCivilTime t;
  t.day = day_first ? values[0] : values[1];
  t.month = day_first ? values[1] : values[0];
  t.year = values[2];
  // A two-digit year below 50 is this century's (RFC 5322): 1900 added
  // would give a year before any DOS date, and the message no date at all.
  if (t.year < 50) t.year += 2000;
  else if (t.year < 1900) t.year += 1900;
  if (have_time) {
    t.hour = hour, t.minute = minute, t.second = second;
  } else {
    t.hour = values[3], t.minute = values[4], t.second = values[5];
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) || t.hour > 23 ||
      t.minute > 59 || t.second > 59)
    return 0;
  return DosDateOfCivil(CivilToSeconds(t));
}

}  // namespace kelm::mail
