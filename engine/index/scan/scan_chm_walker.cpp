// The compiled-help walker: each HTML page of a CHM file becomes a document
// named after the file and the page's inner path, read as HTML.
#include <string>
#include <vector>

#include "engine/core/host_messages.h"
#include "engine/index/scan/scan_containers.h"
#include "engine/index/scan/scan_walk.h"
#include "engine/index/scan/update_scanner_state.h"
#include "engine/input/chm/chm_pages.h"
#include "engine/input/format_detect.h"
#include "engine/input/reader_state.h"

namespace kelm {

bool Scan_Chm_File(std::string_view path, const TDosSearchRec& rec, int32_t& counter, std::string_view name) {
  // The pages of a CHM that is itself a part of another document (a message
  // attachment copied out for the scan) would name a copy that is gone when
  // they are opened: such a CHM gives no documents.
  if (path != name) return true;
  TChmComponent component;
  TChmStorage top;
  if (!Chm_Create_Storage(&component) || Chm_Open_Storage(component, path, &top) != 0) return true;
  Scan_Debug_Log("    CHM " + std::string(path));
  std::vector<ShortString> pages;
  Chm_List_Pages(path, pages, top);
  ScanState& s = Scan_State();
  const TDocumentFormat format = (Fmt_Enabled(kFmtHtml) && !Fmt_Enabled(kFmtHtmlRaw)) ? kFmtHtml : kFmtHtmlRaw;
  const size_t inner_at = path.size() + 2;  // after path + " ("
  for (const ShortString& page : pages) {
    Msg_Send_Busy();
    TDosSearchRec page_rec = rec;
    const std::string_view inner = page.view().substr(inner_at, page.size() - inner_at - 1);
    if (!Chm_Page_Time_And_Size(top, inner, &page_rec.time, &page_rec.size)) continue;
    ++counter;
    s.format = format;
    Scan_Add_Document(page.view(), page_rec, page.view());
  }
  return true;
}

}  // namespace kelm
