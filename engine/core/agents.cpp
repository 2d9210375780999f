// Stand-in until the agents module lands: nothing is ever loaded.
#include "engine/core/agents.h"

namespace kelm {

void Agent_Del_List_Free() {}
void Agent_Table_Free() {}

}  // namespace kelm
