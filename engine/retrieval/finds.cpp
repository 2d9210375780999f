// Stand-in until finds land: closing frees the current result list.
#include "engine/retrieval/finds.h"

#include "engine/retrieval/current_list.h"

namespace kelm {

void Find_Close() { Rlist_Close_Current(); }

}  // namespace kelm
