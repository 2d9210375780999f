// Stand-in until the saved-query tree lands.
#include "engine/retrieval/saved_queries.h"

namespace kelm {

void SCT_Store_Release() {}

}  // namespace kelm
