// Stand-ins until the bridges land: no outside module is ever loaded.
#include "engine/input/module_bridges.h"

namespace kelm {

void Ext_Bridge_Load() {}
void Ext_Bridge_Unload() {}
void Pdf_Bridge_Unload() {}
void Dms_Bridge_Unload() {}
void Http_Unload_Spider() {}
void Sql_Bridge_Shut_Down() {}
void Notes_Unload_Bridge() {}

}  // namespace kelm
