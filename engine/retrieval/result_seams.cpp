/*
 * Forwards the find's close to Find_Close; the other two do nothing.
 */
#include "engine/retrieval/result_seams.h"

#include "engine/retrieval/finds.h"

namespace kelm {

void Qry_Start_Result_Records() {}

void Res_Compute_Spacing_Range(TRlist& /*list*/) {}

void Close_Find_Seam() { Find_Close(); }

}  // namespace kelm
