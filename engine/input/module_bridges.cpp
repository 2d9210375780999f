// Stand-ins until the bridges land: no outside module is ever loaded.
#include "engine/input/module_bridges.h"

namespace kelm {

void Ext_Bridge_Load() {}
void Ext_Bridge_Unload() {}
void Pdf_Bridge_Unload() {}
void Dms_Bridge_Unload() {}
void Http_Unload_Spider() {}
void Swf_Unload_Converter() {}
void Wys_Unload_Viewer() {}
void Sql_Bridge_Shut_Down() {}

}  // namespace kelm
