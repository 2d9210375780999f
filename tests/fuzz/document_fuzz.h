// Shared by the document fuzz targets: arbitrary bytes written to a file and
// read through the line layer as one format. Every read must end at a 26.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "platform/fs/drive_map.h"

namespace kelm::fuzz {

// `suffix` follows the file's name in the document path (a member or part).
inline void ReadAs(const std::string& bytes, int format, const char* extension = "", const char* suffix = "") {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/doc-fuzz-XXXXXX" + extension;
  const int fd = mkstemps(path.data(), static_cast<int>(std::string(extension).size()));
  if (fd < 0) return;
  if (!bytes.empty()) (void)!write(fd, bytes.data(), bytes.size());
  close(fd);
  if (const auto win = plat::NativeToWin(path)) {
    Rdr().Format = static_cast<TDocumentFormat>(format);
    Rdr().Options = 0;
    if (Line_Open_Document(ShortString(*win + suffix)) == 0) {
      for (int i = 0; i < 4000000 && Rdr().CurrentChar != 26; ++i) Line_Next_Char();
      if (Rdr().CurrentChar != 26) std::abort();
    }
    Line_Close_Document();
  }
  unlink(path.c_str());
}

}  // namespace kelm::fuzz
