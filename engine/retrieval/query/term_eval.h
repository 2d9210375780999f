// Term evaluation: each word of a query becomes a reference list. A word's
// marks choose how: a trailing "*" or "!" (or a "*" inside) expands over the
// vocabulary, a trailing "~" takes the words of its stem, a leading "~" the
// word with 30 prefixes, a lone "*" every document; a plain word reads its
// occurrence chain. Range searches (AFTER, BEFORE, x TO y) expand over the
// fixed-width keys of dates and numbers. Every reference read passes the
// find's filters (sub-find, label word, field paragraph, document filters).
//
// Expansions read the chains of all matching keys and merge them k ways
// into one list: distinct keys never share a position, so the result is the
// sorted union that merging batch after batch would give, at O(R log k).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"
#include "engine/lists/reference_list.h"
#include "engine/retrieval/query/find_state.h"

namespace kelm {

constexpr int32_t kQryBatchLimit = 1536;
constexpr int kQryPrefixCount = 30;
extern const char* const kQryPrefixes[kQryPrefixCount];

// A word of the query (next, next2: the tokens after it, for phrase
// synonyms; `position` moves on when they are taken).
void Qry_Eval_Term(std::string_view word, std::string_view next, std::string_view next2,
                   int16_t& position, TRlist& list);
// A plain word (no marks).
void Qry_Eval_Word(std::string_view word, TRlist& list);
// The lone "*": one reference per live document.
void Qry_All_Documents(TRlist& list);
// Vocabulary expansion: mode '*' (prefix, prefix with end, contains), '~'
// (stem) or ' ' (exact).
void Qry_Expand_Wildcard(std::string_view word, char mode, TRlist& list);
// A range search from lo to hi (quoted normal forms or plain bounds).
void Qry_Date_Range(std::string_view lo, std::string_view hi, TRlist& list);
// A word or phrase widened by its synonyms: `first` and then each further
// synonym of the walk Syn_Lookup began (synonym_rings.h).
void Qry_Eval_Synonyms(std::string_view text, const std::string& first, TRlist& list);
// A word with a leading "~": the word with each of the 30 prefixes.
void Qry_Eval_Prefixed(std::string_view word, TRlist& list);

// A phrase matches only in the documents all its words hold. Where a phrase's
// first two words are a long chain beside a short one, the long one's chain is
// still walked whole (its term count and any damage in it are reported as
// before), but its list keeps only the references in the documents of the
// other word: the phrase's merge gives the same result, without the long
// list built, spaced and skipped through. The parser sets it for the first
// word (the second one's documents read ahead, quietly) or for the second
// (the first one's list), and only where the word beside it is read whole.
struct QryPhraseWithin {
  // The documents: bit d for document d, once known.
  std::vector<uint64_t> bits;
  bool known = false;
  // Otherwise the list whose documents they are (read when a chain wants them).
  const TRlist* from = nullptr;
  // Set by the walk that kept its references to these documents: it did, and
  // the references its list would hold without them.
  bool used = false;
  int32_t references = 0;

  bool Has(int32_t doc) const {
    const uint32_t d = static_cast<uint32_t>(doc);
    return d / 64 < bits.size() && ((bits[d / 64] >> (d % 64)) & 1) != 0;
  }
};
// Case one: `first` and `second`, the phrase's first two tokens (both words),
// are a long chain and a short one, each read whole as a plain word; then the
// second's documents are read into `within` (nothing is reported) and true.
bool Qry_Phrase_Within_Second(std::string_view first, std::string_view second, QryPhraseWithin& within);

// A "#" normal form as shown in the term list.
ShortString Qry_Number_Bound(std::string_view normal_form);
bool Qry_Has_Digit(std::string_view key);
// Removes the enclosing double quotes of a bound.
ShortString Qry_Unquote(std::string_view bound);

}  // namespace kelm
