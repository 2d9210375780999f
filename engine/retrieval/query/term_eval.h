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

// A phrase matches only where its words stand side by side. Where a phrase's
// first two words are a long chain beside a short one, the long one's chain is
// still walked whole (its term count and any damage in it are reported as
// before), but its list keeps only the references the phrase's merge can pair
// with the other word's: the merge gives the same result without the long
// list built and skipped through. The parser sets it for the first word (the
// second one's references read ahead quietly: the first word's positions
// just before them) or for the second (the positions just after the first
// one's references, or where that list holds groups of a phrase already, its
// paragraphs), and only where the word beside it is read whole.
struct QryPhraseWithin {
  // The keys kept (Ref_Key, or Ref_Para_Key with `paragraphs`), highest first,
  // once known.
  std::vector<int64_t> keys;
  bool paragraphs = false;
  bool known = false;
  // Otherwise the list whose paragraphs they are (read when a chain wants them).
  const TRlist* from = nullptr;
  // Set by the walk that kept its references to these keys: it did, and the
  // references its list would hold without them.
  bool used = false;
  int32_t references = 0;
};

// Picks out the references among a QryPhraseWithin's keys, stretch after
// stretch of a chain (highest first: a chain's documents never rise).
class QryWithinCursor {
 public:
  explicit QryWithinCursor(const QryPhraseWithin& w) : keys_(w.keys), paragraphs_(w.paragraphs) {}
  // in[0..n) with `add` added to their documents, those kept to out (which
  // may be in); returns how many. A document without keys is passed over in
  // one gallop, and within one with keys, each key is looked for in one.
  int32_t Filter(const TReference* in, int32_t n, int32_t add, TReference* out);

 private:
  // Whether document d has keys, the cursor at its first.
  bool Document(int32_t d);
  const std::vector<int64_t>& keys_;
  const bool paragraphs_;
  size_t at_ = 0;
};

// Case one: `first` and `second`, the phrase's first two tokens (both words),
// are a long chain and a short one, each read whole as a plain word; then the
// positions just before the second's references are read into `within`
// (nothing is reported) and true.
bool Qry_Phrase_Within_Second(std::string_view first, std::string_view second, QryPhraseWithin& within);

// A "#" normal form as shown in the term list.
ShortString Qry_Number_Bound(std::string_view normal_form);
bool Qry_Has_Digit(std::string_view key);
// Removes the enclosing double quotes of a bound.
ShortString Qry_Unquote(std::string_view bound);

}  // namespace kelm
