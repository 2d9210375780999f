// Reads arbitrary bytes as a compiled-help file: its directory is read, its
// pages and streams listed and each page copied with its links rewritten
// (through chmlib, tried in a helper process). The bytes are also read as a
// directory, copied as a page's text and split as a page name.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/files/temp_files.h"
#include "engine/input/chm/chm_directory.h"
#include "engine/input/chm/chm_links.h"
#include "engine/input/chm/chm_pages.h"
#include "platform/fs/drive_map.h"
#include "tests/fuzz/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto win = plat::NativeToWin(fuzz::Input_File(data, size));
  if (!win) return 0;
  TChmComponent component;
  TChmStorage top;
  std::vector<std::string> streams = {"html/intro.htm", "a.gif"};
  if (Chm_Create_Storage(&component) && Chm_Open_Storage(component, *win, &top) == 0) {
    std::vector<ShortString> pages;
    Chm_List_Pages(*win, pages, top);
    streams = Chm_List_Streams(top);
    const ShortString copy = Path_Temp_File_Name();
    for (size_t i = 0; i < pages.size() && i < 16 && !copy.empty(); ++i) Chm_Extract_Page(pages[i], copy);
    if (!copy.empty()) Path_Temp_File_Remove(copy.view());
  }
  std::vector<TChmObject> objects;
  (void)Chm_List_Directory(bytes, &objects);
  TChmCopyState state;
  (void)Chm_Copy_Page_Bytes(bytes, state, true, streams, *win);
  ShortString chm, inner;
  (void)Chm_Split_Path(bytes.substr(0, 255), &chm, &inner);
  return 0;
}
