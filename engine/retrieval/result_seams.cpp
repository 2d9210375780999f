#include "engine/retrieval/result_seams.h"

#include "engine/retrieval/current_list.h"

namespace kelm {

void Qry_Start_Result_Records() {}

void Res_Compute_Spacing_Range(TRlist& /*list*/) {}

void Close_Find_Seam() { Rlist_Close_Current(); }

}  // namespace kelm
