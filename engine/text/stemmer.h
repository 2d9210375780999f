// The suffix stripper: reduces an upper-case English word to a stem, so that
// a stem search finds the word's inflected forms. Indexing and searching use
// the same stems, in the instance's conflation mode (KELM_Multiplex code 12):
// 0 full stripping, 1 light stripping, 2 plural "S" only.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr int16_t kConflateFull = 0;
constexpr int16_t kConflateLight = 1;
constexpr int16_t kConflatePlural = 2;
constexpr size_t kStemMaxChars = 20;

// The word being stemmed and whether a rule applied to it in this pass.
struct TStemWord {
  ShortString text;
  bool rule_applied = false;
};

// The stem of the first 20 characters of `word` by the current conflation mode.
ShortString Stem_Strip_Suffix(std::string_view word);
// The same in a given mode (any mode but 1 and 2 strips fully).
ShortString Stem_Strip_Suffix_Mode(std::string_view word, int16_t mode);

// Removes n letters from the end of the word and notes that a rule applied.
void Stem_Cut(TStemWord& w, size_t n);

}  // namespace kelm
