// Small text routines of the programs.
#pragma once

#include <QLocale>
#include <cstdint>
#include <string>

namespace kelm {

// The decimal text of n with the locale's group separator between groups of
// three digits ("1,234,567"); never a separator before the first character.
std::string FormatThousands(int64_t n, const QLocale& locale = QLocale());

// The n-th (0-based) field of text between separators; empty when fewer.
std::string GetDelimitedField(int n, const std::string& text, char separator);

inline const std::string& IfThenStr(bool condition, const std::string& a, const std::string& b) {
  return condition ? a : b;
}

}  // namespace kelm
