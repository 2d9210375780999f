// Reads arbitrary bytes as an Outlook Express folder file: every object the
// walk lists must read, render and give its parts without a fault, the list
// must be sorted and every key must be found again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "mailstore/dbx_file.h"

namespace {

// One file per process, rewritten for every input.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/dbx_fuzz_XXXXXX";
    const int fd = mkstemp(p.data());
    if (fd < 0) std::abort();
    close(fd);
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm::mail;
  FILE* f = std::fopen(InputPath().c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    TDBXfile dbx(InputPath());
    std::string previous, text;
    size_t n = 0;
    for (dbx.First(); !dbx.Eof(); dbx.Next(), ++n) {
      const std::string key = dbx.GetKey();
      if (key.empty() || (n && key < previous)) std::abort();
      previous = key;
      TDBXMsgInfo msg;
      TDBXFldInfo fld;
      dbx.ReadMsgInfo(msg);
      dbx.ReadFolderInfo(fld);
      dbx.BodySize();
      if (dbx.ReadBody(text) > static_cast<int64_t>(4 * dbx.FileSize() + 65536)) std::abort();
      const int32_t parts = dbx.DbxAttachmentCount();
      for (int32_t p = 0; p < parts && p < 4; ++p) dbx.DbxAttachmentName(p);
    }
    if (n != dbx.Count()) std::abort();
    for (dbx.First(); !dbx.Eof(); dbx.Next()) {
      const std::string key = dbx.GetKey();
      if (!dbx.Locate(key) || dbx.GetKey() != key) std::abort();
    }
    dbx.FolderName();
  } catch (const DbxError&) {
  }
  return 0;
}
