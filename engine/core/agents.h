// Agents (stand-in: the releases that Close_Instance makes; the agents module
// replaces this file).
#pragma once

namespace kelm {

void Agent_Del_List_Free();
void Agent_Table_Free();

}  // namespace kelm
