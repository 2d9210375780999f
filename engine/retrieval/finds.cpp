// Stand-in until finds land: no find is ever open.
#include "engine/retrieval/finds.h"

namespace kelm {

void Find_Close() {}

}  // namespace kelm
