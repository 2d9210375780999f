// Stand-ins until the bridges land: no outside module is ever loaded.
#include "engine/input/module_bridges.h"

namespace kelm {

void Wys_Unload_Viewer() {}
void Sql_Bridge_Shut_Down() {}
void Notes_Unload_Bridge() {}

}  // namespace kelm
