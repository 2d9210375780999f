// The state of an instance's finds below the find itself: its flags and term
// list (the find and the term evaluation add to the list, the exports read
// it) and the term options and filters of the running find (the parser, the
// term evaluation and the synonym walk read them).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"

namespace kelm {

constexpr size_t kTermTextMax = 60;  // a term list line's text

// One line of the find's term list.
struct FindTerm {
  ShortString text;
  int32_t count = -1;  // references the term added; -1 for a common word (or not yet counted)
};

// Find state of the instance.
struct FindState {
  bool result_store_present = false;   // result records were started for this find
  bool term_list_present = false;
  bool evaluating = false;             // a query pass is running
  ShortString current_query;           // the query text of the last find
  std::vector<FindTerm> terms;
};
FindState& Find_State();

// The term list (the "terms" of FindState). Each count set is also sent to
// the running call's progress window as a term line ("H" message).
void Termlist_Start();
void Termlist_Add_Term(std::string_view text);
void Termlist_Set_Count(int32_t count);

// Term options and filters of the running find.
struct QryPhraseWithin;

struct QryTermState {
  bool synonym_rings = false;
  bool wordnet = false;
  bool conflation = false;
  // When not 0, a reference's word number must equal it (LABEL, IN).
  int16_t label_word = 0;
  // When not 0, a reference's paragraph must equal it (FIELD n).
  int32_t field_paragraph = 0;
  // Inside an expansion, a range, a prefix or a synonym evaluation: the
  // inner terms are reported by their own rules.
  int expansion = 0;
  int range = 0;
  int prefix = 0;
  int synonyms = 0;
  // Document count of each link at the start of the find (the link range of
  // a shared chained index); empty when not chained.
  int32_t link_limit = 0;
  // A phrase's word beside the one read now: a long chain read for the
  // phrase keeps only the references that word's can pair with (term_eval.h).
  QryPhraseWithin* phrase_within = nullptr;
};
QryTermState& Qry_Term_State();
// Resets the term filters to 0 and forgets nested marks (start of a find).
void Qry_Reset_Term_State();

}  // namespace kelm
