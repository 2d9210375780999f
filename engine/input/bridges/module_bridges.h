// The loads and unloads of the optional outside modules that Init_Instance,
// Close_Instance and the database make; each bridge defines its own. A
// missing module only switches its feature off.
#pragma once

namespace kelm {

void Ext_Bridge_Load();       // external access module named by the configuration (external_bridge.cpp)
void Ext_Bridge_Unload();
void Pdf_Bridge_Unload();     // pdf_bridge.cpp
void Dms_Bridge_Unload();     // document management (dms_bridge.cpp)
void Wys_Unload_Viewer();     // outside viewer (viewer_bridge.cpp)
void Sql_Bridge_Shut_Down();  // sql_bridge.cpp
void Notes_Unload_Bridge();   // notes_source.cpp

}  // namespace kelm
