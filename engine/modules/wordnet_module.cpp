// The thesaurus module: the WordNet library's functions under the names the
// engine binds, over Debian's libwordnet and its data (wordnet-base). The
// library is not reentrant: the engine's bridge calls it under one lock.
#include <cstddef>

#include "kelm_modules.h"

extern "C" {
#include <wn.h>
}

static_assert(sizeof(KelmWnSynset) == sizeof(Synset), "synset layout");
static_assert(offsetof(KelmWnSynset, wcount) == offsetof(Synset, wcount), "synset layout");
static_assert(offsetof(KelmWnSynset, words) == offsetof(Synset, words), "synset layout");
static_assert(offsetof(KelmWnSynset, nextss) == offsetof(Synset, nextss), "synset layout");
static_assert(offsetof(KelmWnSynset, nextform) == offsetof(Synset, nextform), "synset layout");
static_assert(offsetof(KelmWnSynset, ptrlist) == offsetof(Synset, ptrlist), "synset layout");

#define KELM_WN_EXPORT extern "C" __attribute__((visibility("default")))

KELM_WN_EXPORT int wn_wninit(void) { return wninit(); }
KELM_WN_EXPORT int wn_re_wninit(void) { return re_wninit(); }
// The interface numbers searches as the engine was written against: its
// synonym search 20 is this library's SYNS (20 is a derivation search here).
static int LibrarySearch(int search) { return search == KELM_WN_SEARCH_SYNONYMS ? SYNS : search; }

KELM_WN_EXPORT KelmWnSynset* wn_findtheinfo_ds(char* word, int pos, int search, int sense) {
  search = LibrarySearch(search);
  return reinterpret_cast<KelmWnSynset*>(findtheinfo_ds(word, pos, search, sense));
}
KELM_WN_EXPORT char* wn_findtheinfo(char* word, int pos, int search, int sense) {
  return findtheinfo(word, pos, LibrarySearch(search), sense);
}
KELM_WN_EXPORT void wn_free_syns(KelmWnSynset* chain) { free_syns(reinterpret_cast<SynsetPtr>(chain)); }
KELM_WN_EXPORT void wn_free_synset(KelmWnSynset* s) { free_synset(reinterpret_cast<SynsetPtr>(s)); }
KELM_WN_EXPORT char* wn_morphstr(char* word, int pos) { return morphstr(word, pos); }
KELM_WN_EXPORT char* wn_morphword(char* word, int pos) { return morphword(word, pos); }
KELM_WN_EXPORT int wn_morphinit(void) { return morphinit(); }
KELM_WN_EXPORT int wn_re_morphinit(void) { return re_morphinit(); }
KELM_WN_EXPORT unsigned int wn_is_defined(char* word, int pos) { return is_defined(word, pos); }
KELM_WN_EXPORT unsigned int wn_in_wn(char* word, int pos) { return in_wn(word, pos); }
KELM_WN_EXPORT int wn_cntwords(char* text, char separator) { return cntwords(text, separator); }
KELM_WN_EXPORT char* wn_strtolower(char* text) { return strtolower(text); }
KELM_WN_EXPORT char* wn_ToLowerCase(char* text) { return ToLowerCase(text); }
KELM_WN_EXPORT char* wn_strsubst(char* text, char from, char to) { return strsubst(text, from, to); }
KELM_WN_EXPORT int wn_getptrtype(char* text) { return getptrtype(text); }
KELM_WN_EXPORT int wn_getpos(char* text) { return getpos(text); }
KELM_WN_EXPORT int wn_getsstype(char* text) { return getsstype(text); }
KELM_WN_EXPORT int wn_StrToPos(char* text) { return StrToPos(text); }
