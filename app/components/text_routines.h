// Small text routines shared across the programs. Comparisons "without regard
// to case" fold ASCII letters only, as engine text is single-byte.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kelm {

// Keeps the bytes 9, 10, 13 and 17..255 of a display line (drops in-band bytes).
std::string StripToPrintable(std::string_view line);
// 1-based position of the first character at or after start (1-based) that
// is in the set; -1 when none.
int FindFirstInSet(std::string_view text, std::string_view set, int start = 1);
// 1-based position of the last character within the first n (-1: all) that
// is in the set; -1 when none.
int FindLastInSet(std::string_view text, std::string_view set, int n = -1);
bool StartsWithText(std::string_view text, std::string_view prefix);
bool StartsWithAnyText(std::string_view text, std::initializer_list<std::string_view> prefixes);
bool EndsWithText(std::string_view text, std::string_view suffix);
bool SameText(std::string_view a, std::string_view b);
std::string Trim(std::string_view text);
template <typename T>
T Clamp(T value, T low, T high) {
  return value < low ? low : value > high ? high : value;
}

}  // namespace kelm
