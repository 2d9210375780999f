/*
 * Groups digits for display and picks single fields out of separated text, each in one pass over
 * the string.
 */
#include "app/program/program_text.h"

namespace kelm {

std::string FormatThousands(int64_t n, const QLocale& locale) {
  std::string text = std::to_string(n);
  const std::string sep = QString(locale.groupSeparator()).toStdString();
  int digits = 0;
  // From the last character towards the second: a sign is never a digit.
  for (size_t i = text.size(); i-- > 1;) {
    // An insertion shifts only characters already passed: "1234567" becomes "1234,567" at i = 4,
    // then "1,234,567" at i = 1.
    if (text[i] < '0' || text[i] > '9') continue;
    if (++digits == 3) {
      // For "-123" the group is preceded by the sign, so no separator goes in.
      if (text[i - 1] >= '0' && text[i - 1] <= '9') text.insert(i, sep);
      digits = 0;
    }
  }
  return text;
}

std::string GetDelimitedField(int n, const std::string& text, char separator) {
  std::string field;
  int passed = 0;
  for (char c : text) {
    if (c == separator) {
      if (++passed > n) break;
      continue;
    }
    if (passed == n) field += c;
  }
  return field;
}

}  // namespace kelm
