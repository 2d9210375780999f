// BeginDragDrop through the shared engine: the host's drag (installed in the
// platform layer, as the search program's toolkit would) receives the data
// object and takes the dragged file from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kelm632.h"
#include "platform/ole/drag_drop.h"

namespace {

using namespace kelm::plat;

std::string g_dropped;
int g_drags = 0;

HRESULT Host_Drag(DataObject* data, DropSource* source, uint32_t allowed, uint32_t* effect) {
  ++g_drags;
  if (allowed != kDROPEFFECT_COPY || source->QueryContinueDrag(false, kMK_LBUTTON) != kS_OK) return kE_UNEXPECTED;
  if (source->QueryContinueDrag(false, 0) != kDRAGDROP_S_DROP) return kE_UNEXPECTED;
  FormatEtc f{kCF_HDROP, nullptr, kDVASPECT_CONTENT, -1, kTYMED_HGLOBAL};
  StgMedium m;
  if (data->GetData(f, &m) != kS_OK) return kE_UNEXPECTED;
  const uint8_t* b = GlobalLock(m.hglobal);
  uint32_t at = 0;
  std::memcpy(&at, b, 4);
  g_dropped = reinterpret_cast<const char*>(b + at);
  GlobalFree(m.hglobal);
  *effect = kDROPEFFECT_COPY;
  return kDRAGDROP_S_DROP;
}

TEST(DragSourceExport, TheHostsDragReceivesTheFile) {
  BeginDragDrop("C:\\none.txt");  // no host drag installed: returns at once
  EXPECT_EQ(g_drags, 0);
  const DragRunner before = SetDragRunner(&Host_Drag);
  const std::string longest = "C:\\" + std::string(300, 'x');
  BeginDragDrop("C:\\MAIL\\Inbox\\message 12.eml");
  EXPECT_EQ(g_dropped, "C:\\MAIL\\Inbox\\message 12.eml");
  BeginDragDrop(longest.c_str());
  EXPECT_EQ(g_dropped, longest.substr(0, 255));  // cut at 255 characters
  BeginDragDrop(nullptr);
  EXPECT_EQ(g_dropped, "");
  EXPECT_EQ(g_drags, 3);
  SetDragRunner(before);
}

}  // namespace
