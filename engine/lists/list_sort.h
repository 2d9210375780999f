// Putting a reference list into reference order (highest first).
#pragma once

#include <cstdint>

#include "engine/lists/reference_list.h"

namespace kelm {

// Sorts the list in place and recounts its documents; closes it.
void Rlist_Sort(TRlist& list);
// Removes repeated references from a sorted list; counts documents and hits afresh.
void Rlist_Remove_Duplicates(TRlist& list);
// Sorts references start..count (1-based), leaving those before start; the list
// stays open. Used on the short runs a proximity merge appends per paragraph.
void Qry_Bubble_Sort_Refs(TRlist& list, int32_t start);

}  // namespace kelm
