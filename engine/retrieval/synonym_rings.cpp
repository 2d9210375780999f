// Stand-in until the synonym rings land.
#include "engine/retrieval/synonym_rings.h"

namespace kelm {

void Synring_Release() {}

}  // namespace kelm
