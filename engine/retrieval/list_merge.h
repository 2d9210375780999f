// List merges: the operators of the query language combine the reference lists
// of their operands. Every merge walks both lists from their highest reference
// down, builds its result in a new list and makes it replace the left operand
// A; the right operand B keeps its references (where a merge takes B over
// whole, the headers are exchanged and B holds A's old contents).
//
// A common-word operand stands for every document and is neutral.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/retrieval/proximity_token.h"  // Rlist_Parse_Proximity_Token
#include "engine/retrieval/reference_list.h"

namespace kelm {

void Rlist_Merge_Or(TRlist& a, TRlist& b);
void Rlist_Merge_Xor(TRlist& a, TRlist& b);
void Rlist_Merge_And(TRlist& a, TRlist& b);
void Rlist_Merge_Not(TRlist& a, TRlist& b);
void Rlist_Merge_Except(TRlist& a, TRlist& b);
// Word proximity (B's position minus A's within lo..hi in one paragraph), or
// with `phrase` the adjacency of a phrase, whose bounds come from A's span.
void Rlist_Merge_Near(TRlist& a, TRlist& b, int32_t lo, int32_t hi, bool phrase);
// Paragraph proximity: B's paragraph minus A's within lo..hi.
void Rlist_Merge_Para_Near(TRlist& a, TRlist& b, int32_t lo, int32_t hi);
// "..": each hit group of A with the nearest B at or after it.
void Rlist_Merge_Range(TRlist& a, TRlist& b);
// "...": the x and y of every document where some y follows some x; chains on
// A's span ends when A is itself such a result.
void Rlist_Merge_Followed_By(TRlist& a, TRlist& b);
// "term IN field": start hits S, term hits T, end hits E; the result replaces S.
void Rlist_Merge_Label_In(TRlist& s, TRlist& t, TRlist& e);

// Whether a token names an operator of the dispatcher (proximity tokens
// included, malformed ones too: they report their own errors).
bool Rlist_Is_Operator(std::string_view token);
// Applies the operator's merge to A and B (token cut at 20 characters). Does
// nothing while the abort flag is set; an unknown token is an internal error.
void Rlist_Apply_Operator(std::string_view token, TRlist& a, TRlist& b);

}  // namespace kelm
