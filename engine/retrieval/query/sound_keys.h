// Sound-alike keys: a phonetic key made by fixed spelling rules, and which
// initial letters may stand for a word's first sound. Word_Search compares
// the keys of the vocabulary's words with the key of the word asked for.
#pragma once

#include <string_view>

#include "engine/core/strings/short_string.h"

namespace kelm {

// The phonetic key of the first 20 characters of a word (at most 7
// characters, normally 6); empty when the word holds no letter.
ShortString Sound_Phonetic_Key(std::string_view word);
// Whether a word beginning with `letter` (A..Z) may sound like `word`.
bool Sound_Same_Initial(std::string_view word, char letter);

}  // namespace kelm
