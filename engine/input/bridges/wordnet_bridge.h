// The bridge to the WordNet thesaurus module (KELMwnet): loaded by name at
// the first lookup and kept loaded; while it is missing or its data cannot be
// opened there are no WordNet synonyms, and the next lookup tries again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelm {

// The synonyms of a word or phrase over the four parts of speech, with their
// base forms: sorted, each once, the word itself (lower case) among them.
// True when the list holds more than the word.
bool Wordnet_Find_Synonyms(std::string_view word, std::vector<std::string>& list);
// Whether the module is loaded and its data opened (loads it when not).
bool Wordnet_Available();

}  // namespace kelm
