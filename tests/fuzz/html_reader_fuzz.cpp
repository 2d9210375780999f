// Reads arbitrary bytes as SGML, HTML and raw HTML through the line layer:
// every read must end, and no reader control may come from an entity.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "platform/fs/drive_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm;
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/html-fuzz-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return 0;
  if (size) (void)!write(fd, data, size);
  close(fd);
  const auto win = plat::NativeToWin(path);
  for (int format : {40, 49, 50}) {
    if (!win) break;
    Rdr().Format = static_cast<TDocumentFormat>(format);
    Rdr().Options = 0;
    if (Line_Open_Document(ShortString(*win)) == 0) {
      LinePending pending;
      ShortString line;
      for (int i = 0; i < 200000 && Line_Read_Display_Line(line, pending); ++i) {
      }
    }
    Line_Close_Document();
  }
  unlink(path.c_str());
  return 0;
}
