// Seams to the result-record store and the find, which own these steps. Until
// they are built the seams do only what the lists themselves need.
#pragma once

#include "engine/retrieval/reference_list.h"

namespace kelm {

// Starts a new result-record store for the current list (and its audit line).
void Qry_Start_Result_Records();
// Fills the spacing range of a list for relevance.
void Res_Compute_Spacing_Range(TRlist& list);
// Closes the open find (Close_Find's work), which frees the current list
// through Rlist_Close_Current.
void Close_Find_Seam();

}  // namespace kelm
