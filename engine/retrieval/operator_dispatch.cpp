// The operator dispatcher.
#include <string>

#include "engine/core/error.h"
#include "engine/retrieval/list_merge.h"

namespace kelm {

namespace {

constexpr size_t kMaxOperatorChars = 20;

bool IsKeyword(std::string_view t) {
  return t == "AND" || t == "..." || t == ".." || t == "NOT" || t == "|" || t == "OR" ||
         t == "XOR" || t == "EXCEPT" || t == "IN" || t == "TO";
}

// Tests the shape only, so "/x/" passes here and is refused later by the parser with error 316.
bool LooksProximity(std::string_view t) {
  for (char d : {'/', '\\'})
    if ((!t.empty() && t[0] == d) || (t.size() >= 2 && t[0] == 'W' && t[1] == d)) return true;
  return false;
}

}  // namespace

bool Rlist_Is_Operator(std::string_view token) {
  token = token.substr(0, std::min(token.size(), kMaxOperatorChars));
  return IsKeyword(token) || LooksProximity(token);
}

void Rlist_Apply_Operator(std::string_view token, TRlist& a, TRlist& b) {
  if (Err_Flag()) return;
  const std::string tok(token.substr(0, std::min(token.size(), kMaxOperatorChars)));
  // Read before the merge, because a merge may exchange the headers of A and B and with them the
  // common flags.
  const bool neither_common = !a.common && !b.common;
  bool sequence = false;
  int32_t lo = 0, hi = 0;
  ProximityToken p;
  // Both delimiters are tried before the keywords. An invalid token has already raised its error,
  // so it skips the merge and the keyword branches but still reaches the two closing steps.
  if ((p = Rlist_Parse_Proximity_Token(tok, '/', lo, hi)) != ProximityToken::kNotProximity) {
    if (p == ProximityToken::kValid) Rlist_Merge_Near(a, b, lo, hi, false);
  } else if ((p = Rlist_Parse_Proximity_Token(tok, '\\', lo, hi)) !=
             ProximityToken::kNotProximity) {
    if (p == ProximityToken::kValid) Rlist_Merge_Para_Near(a, b, lo, hi);
  } else if (tok == "AND") {
    Rlist_Merge_And(a, b);
  } else if (tok == "...") {
    Rlist_Merge_Followed_By(a, b);
    sequence = true;
  } else if (tok == "..") {
    Rlist_Merge_Range(a, b);
  } else if (tok == "NOT") {
    Rlist_Merge_Not(a, b);
  } else if (tok == "|") {
    // The bounds 0, 0 are placeholders: with phrase set, the merge takes lo and hi from A's span.
    Rlist_Merge_Near(a, b, 0, 0, true);
  } else if (tok == "OR") {
    Rlist_Merge_Or(a, b);
  } else if (tok == "XOR") {
    Rlist_Merge_Xor(a, b);
  } else if (tok == "EXCEPT") {
    Rlist_Merge_Except(a, b);
  } else if (tok == "IN") {
    Rlist_Merge_Near(a, b, -32000, 32000, false);
  } else if (tok == "TO") {
    // A stays as it is.
  } else {
    Err_Internal("HrMan20");
  }
  // Only "..." between two operands that are not common words leaves a chainable result. After any
  // other operator the mark is 0 and the span ends are dropped, so a later "..." cannot chain on
  // ends left from an earlier merge.
  a.same_document = sequence && neither_common ? 1 : 0;
  if (!a.same_document) Rlist_Drop_Span_Ends(a);
}

}  // namespace kelm
