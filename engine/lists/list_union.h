// The union of several runs of references, each in descending order (a
// word's chains of a find's terms), by a tournament of the runs.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "engine/lists/reference.h"
#include "engine/lists/reference_list.h"

namespace kelm {

// Appends the runs refs[begin, end) to m in descending order; with dedupe a
// reference equal to the one before is left out. Stops where an append fails
// or the pacer says stop.
void Rlist_Union_Runs(const TReference* refs, const std::vector<std::pair<size_t, size_t>>& runs, bool dedupe,
                      TRlist& m, RlistPacer& pace);

}  // namespace kelm
