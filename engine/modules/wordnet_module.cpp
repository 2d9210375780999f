// The thesaurus module: the WordNet library's functions under the names the
// engine binds, over Debian's libwordnet and its data (wordnet-base). The
// library is not reentrant: the engine's bridge calls it under one lock.
#include <cstddef>
#include <cstdio>

#include "kelm_modules.h"

extern "C" {
#include <wn.h>
}

// Pointers to the library's Synset pass through the bridge by reinterpret_cast, without copying,
// so both structs must agree in size and in the offsets checked here. A mismatch stops the build;
// otherwise the engine would read one field's bytes as another's.
static_assert(sizeof(KelmWnSynset) == sizeof(Synset), "synset layout");
static_assert(offsetof(KelmWnSynset, wcount) == offsetof(Synset, wcount), "synset layout");
static_assert(offsetof(KelmWnSynset, words) == offsetof(Synset, words), "synset layout");
static_assert(offsetof(KelmWnSynset, nextss) == offsetof(Synset, nextss), "synset layout");
// nextss links the senses of one result and nextform the results for other spellings, so a caller
// that walks a chain depends on both offsets.
static_assert(offsetof(KelmWnSynset, nextform) == offsetof(Synset, nextform), "synset layout");
static_assert(offsetof(KelmWnSynset, ptrlist) == offsetof(Synset, ptrlist), "synset layout");

// C linkage keeps the symbol names unmangled for binding by name, and default visibility exports
// them even when the module is built with hidden symbols.
#define KELM_WN_EXPORT extern "C" __attribute__((visibility("default")))

// Opens the database files; it must succeed (return 0) before the lookups below can find anything.
KELM_WN_EXPORT int wn_wninit(void) { return wninit(); }
KELM_WN_EXPORT int wn_re_wninit(void) { return re_wninit(); }
// The interface numbers searches as the engine was written against: its
// synonym search 20 is this library's SYNS (20 is a derivation search here).
static int LibrarySearch(int search) { return search == KELM_WN_SEARCH_SYNONYMS ? SYNS : search; }

// A search of KELM_WN_SEARCH_SYNONYMS goes on as SYNS and other values pass unchanged. The result
// is a linked list that the caller owns and gives back through wn_free_syns.
KELM_WN_EXPORT KelmWnSynset* wn_findtheinfo_ds(char* word, int pos, int search, int sense) {
  search = LibrarySearch(search);
  return reinterpret_cast<KelmWnSynset*>(findtheinfo_ds(word, pos, search, sense));
}
// The text lies in a static buffer of the library that the next search overwrites, so the caller
// must copy it before letting go of the lock.
KELM_WN_EXPORT char* wn_findtheinfo(char* word, int pos, int search, int sense) {
  return findtheinfo(word, pos, LibrarySearch(search), sense);
}
// Frees the whole list, following its links; wn_free_synset below frees one synset and leaves its
// neighbours alone.
KELM_WN_EXPORT void wn_free_syns(KelmWnSynset* chain) { free_syns(reinterpret_cast<SynsetPtr>(chain)); }
KELM_WN_EXPORT void wn_free_synset(KelmWnSynset* s) { free_synset(reinterpret_cast<SynsetPtr>(s)); }
// Works like strtok: the first call passes the word, later calls pass null to get further base
// forms, until null comes back. The state between calls is the library's, so two words cannot be
// taken in turns.
KELM_WN_EXPORT char* wn_morphstr(char* word, int pos) { return morphstr(word, pos); }
KELM_WN_EXPORT char* wn_morphword(char* word, int pos) { return morphword(word, pos); }
KELM_WN_EXPORT int wn_morphinit(void) { return morphinit(); }
KELM_WN_EXPORT int wn_re_morphinit(void) { return re_morphinit(); }
KELM_WN_EXPORT unsigned int wn_is_defined(char* word, int pos) { return is_defined(word, pos); }
KELM_WN_EXPORT unsigned int wn_in_wn(char* word, int pos) { return in_wn(word, pos); }
KELM_WN_EXPORT int wn_cntwords(char* text, char separator) { return cntwords(text, separator); }
// Changes the caller's text in place and returns the same pointer, so a string literal must not be
// passed. The next two functions do likewise.
KELM_WN_EXPORT char* wn_strtolower(char* text) { return strtolower(text); }
KELM_WN_EXPORT char* wn_ToLowerCase(char* text) { return ToLowerCase(text); }
KELM_WN_EXPORT char* wn_strsubst(char* text, char from, char to) { return strsubst(text, from, to); }
KELM_WN_EXPORT int wn_getptrtype(char* text) { return getptrtype(text); }
KELM_WN_EXPORT int wn_getpos(char* text) { return getpos(text); }
KELM_WN_EXPORT int wn_getsstype(char* text) { return getsstype(text); }
KELM_WN_EXPORT int wn_StrToPos(char* text) { return StrToPos(text); }

// The index, synset-file, trace and sense functions, under the same names.
static IndexPtr Ix(KelmWnIndex* i) { return reinterpret_cast<IndexPtr>(i); }
// These helpers change only the pointer's type: nothing is copied and ownership stays as it was.
// The structs in kelm_modules.h must therefore keep the library's layout.
static KelmWnIndex* Kx(IndexPtr i) { return reinterpret_cast<KelmWnIndex*>(i); }
static SynsetPtr Ss(KelmWnSynset* s) { return reinterpret_cast<SynsetPtr>(s); }
static KelmWnSynset* Ks(SynsetPtr s) { return reinterpret_cast<KelmWnSynset*>(s); }

KELM_WN_EXPORT KelmWnIndex* wn_index_lookup(char* word, int pos) { return Kx(index_lookup(word, pos)); }
KELM_WN_EXPORT KelmWnIndex* wn_getindex(char* word, int pos) { return Kx(getindex(word, pos)); }
KELM_WN_EXPORT void wn_free_index(KelmWnIndex* index) { free_index(Ix(index)); }
// Seeks to the offset in the data file of that part of speech, whereas wn_parse_synset reads from
// wherever the given file stands.
KELM_WN_EXPORT KelmWnSynset* wn_read_synset(int pos, long offset, char* word) {
  return Ks(read_synset(pos, offset, word));
}
KELM_WN_EXPORT KelmWnSynset* wn_parse_synset(FILE* file, int pos, char* word) {
  return Ks(parse_synset(file, pos, word));
}
KELM_WN_EXPORT KelmWnSynset* wn_traceptrs_ds(KelmWnSynset* synset, int pointer, int pos, int depth) {
  return Ks(traceptrs_ds(Ss(synset), pointer, pos, depth));
}
KELM_WN_EXPORT char* wn_do_trace(KelmWnSynset* synset, int pointer, int pos, int depth) {
  return do_trace(Ss(synset), pointer, pos, depth);
}
KELM_WN_EXPORT KelmWnSynset* wn_GetSynsetForSense(char* sense_key) { return Ks(GetSynsetForSense(sense_key)); }
KELM_WN_EXPORT long wn_GetDataOffset(char* sense_key) { return GetDataOffset(sense_key); }
KELM_WN_EXPORT int wn_GetPolyCount(char* sense_key) { return GetPolyCount(sense_key); }
KELM_WN_EXPORT char* wn_WNSnsToStr(KelmWnIndex* index, int sense) { return WNSnsToStr(Ix(index), sense); }
KELM_WN_EXPORT KelmWnIndex* wn_GetValidIndexPointer(char* word, int pos) {
  return Kx(GetValidIndexPointer(word, pos));
}
KELM_WN_EXPORT int wn_GetWNSense(char* sense_key, char* lemma) { return GetWNSense(sense_key, lemma); }
KELM_WN_EXPORT KelmWnSenseIndex* wn_GetSenseIndex(char* sense_key) {
  return reinterpret_cast<KelmWnSenseIndex*>(GetSenseIndex(sense_key));
}
KELM_WN_EXPORT int wn_default_display_message(char* text) { return default_display_message(text); }
