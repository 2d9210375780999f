// The query parser: a recursive descent over the tokens of a query of the
// command language, run twice: a check pass that only reports syntax errors,
// then an evaluation pass that builds the reference lists. Loosest first:
//   expression   AND OR NOT XOR ... ..            (class 2)
//   paragraph    \n\ \a,b\ \\                     (class 3)
//   class 4      EXCEPT IN TO /n/ /a,b/ // W/n, "x IN field"
//   label        an optional LABEL before a phrase
//   phrase       juxtaposed primaries (the phrase operator)
//   primary      ( expr ), AFTER/GE "b", BEFORE/LE "b", x TO y, FIELD n p, word
// Operators of one level associate to the left. A right operand whose result
// cannot matter (after an empty AND, or an empty left operand of the tighter
// levels) is parsed without evaluation.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/error_codes.h"
#include "engine/lists/reference_list.h"
#include "engine/text/query_tokenizer.h"

namespace kelm {


// One query run.
struct QryParser {
  TTokenArray tokens;
  int16_t count = 0;
  int16_t position = 1;
  bool evaluate = false;
};

// One pass over the query: 0 checks the syntax, 1 evaluates into
// CurrentRlist. True when the abort flag stayed clear.
bool Qry_Run_Query(int pass, std::string_view query);

// True when the word holds more than one "*", except a word longer than 2
// characters that begins and ends with "*" and has no "*" inside.
bool Qry_Too_Many_Wildcards(std::string_view word);
// Whether x TO y at `position` has bounds that can be compared: both integers,
// or of the same length (the normal forms of dates and numbers are).
bool Qry_Range_Bounds_Compatible(const QryParser& p);
// A list that has references or is a common-word list.
bool Qry_Is_Result_Nonempty(const TRlist& list);

}  // namespace kelm
