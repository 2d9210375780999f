// Stand-ins until the bridges land: no outside module is ever loaded.
#include "engine/input/module_bridges.h"

namespace kelm {

void Wys_Unload_Viewer() {}

}  // namespace kelm
