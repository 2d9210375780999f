// Bridges to the optional outside modules (stand-in: the loads and unloads
// that Init_Instance and Close_Instance make; the bridge modules replace this
// file). A missing module only switches its feature off.
#pragma once

namespace kelm {

void Ext_Bridge_Load();       // external access module named by the configuration
void Ext_Bridge_Unload();
void Pdf_Bridge_Unload();
void Dms_Bridge_Unload();     // document management
void Http_Unload_Spider();
void Wys_Unload_Viewer();     // outside viewer (viewer_bridge.cpp)
void Sql_Bridge_Shut_Down();
void Notes_Unload_Bridge();

}  // namespace kelm
