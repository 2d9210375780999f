/*
 * Matches a name against * and ? case-sensitively, left to right, recursing at an inner *; one
 * budget is shared across the recursion, and a spent budget reads as no match.
 */
#include "engine/shared/wildcard.h"

namespace kelm {

namespace {

// Bounds the work of one match: patterns with many "*" against long names
// would otherwise take exponential time.
constexpr int kMatchBudget = 200000;

bool WildcardStep(std::string_view name, std::string_view pat, int& budget) {
  if (--budget < 0) return false;
  if (pat == "*" || pat == name) return true;
  if (pat.find_first_of("*?") == std::string_view::npos) return false;
  if (pat == "?") return name.size() <= 1;
  size_t i = 0, j = 0;
  bool mismatch = false, settled = false;
  // A ? may run past the name's end, so "ab?" matches "ab" as well as "abc".
  while (j < pat.size() && (i < name.size() || pat[j] == '?') && !mismatch && !settled) {
    const char c = pat[j];
    if (c == '*') {
      if (j + 1 == pat.size()) {
        settled = true;
      } else {
        const std::string_view rest = pat.substr(j + 1, 99);
        // Starts at i itself, so an inner * can stand for nothing: "a*b" matches "ab".
        for (size_t k = i; k < name.size() && !settled; ++k)
          if (WildcardStep(name.substr(k, 99), rest, budget)) settled = true;
        if (!settled) mismatch = true;
      }
    } else if (c == '?' || c == name[i]) {
      ++i;
      ++j;
      // A last * matches the empty tail: "ab*" matches "ab".
      if (i >= name.size() && (j >= pat.size() || (j + 1 == pat.size() && pat[j] == '*'))) settled = true;
    } else {
      mismatch = true;
    }
  }
  return !mismatch && settled;
}

}  // namespace

bool Rule_Match_Wildcard(std::string_view name, std::string_view pattern) {
  int budget = kMatchBudget;
  return WildcardStep(name, pattern, budget);
}

}  // namespace kelm
