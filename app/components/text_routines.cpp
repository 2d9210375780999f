/*
 * Scans and compares strings byte by byte, independent of the locale. The tests for a prefix or
 * suffix cut out a piece of the right length and hand it to SameText, so one rule of case, the one
 * in Fold, holds for them.
 */
#include "app/components/text_routines.h"

namespace kelm {

namespace {
char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
}  // namespace

std::string StripToPrintable(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char ch : line) {
    // As a signed char, a byte above 127 would be negative and fail the test for 17 and up.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == 9 || c == 10 || c == 13 || c >= 17) out += ch;
  }
  return out;
}

int FindFirstInSet(std::string_view text, std::string_view set, int start) {
  for (size_t i = start < 1 ? 0 : static_cast<size_t>(start - 1); i < text.size(); ++i)
    if (set.find(text[i]) != std::string_view::npos) return static_cast<int>(i + 1);
  return -1;
}

int FindLastInSet(std::string_view text, std::string_view set, int n) {
  // An n of 0 searches nothing. In "a.b.c" with the set "." and n = 3, the answer is 2.
  size_t end = n < 0 || static_cast<size_t>(n) > text.size() ? text.size() : static_cast<size_t>(n);
  while (end > 0) {
    --end;
    if (set.find(text[end]) != std::string_view::npos) return static_cast<int>(end + 1);
  }
  return -1;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool StartsWithAnyText(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes)
    if (StartsWithText(text, p)) return true;
  return false;
}

bool EndsWithText(std::string_view text, std::string_view suffix) {
  // The length test comes first: for a longer suffix the subtraction would wrap round and substr
  // would throw.
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

}  // namespace kelm
