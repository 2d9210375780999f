// Stand-in until the result filters land.
#include "engine/retrieval/result_filters.h"

namespace kelm {

void Qry_Release_Auth_Library() {}

}  // namespace kelm
