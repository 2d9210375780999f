// Reads arbitrary bytes as an Outlook Express folder file: every object the
// walk lists must read, render and give its parts without a fault, the list
// must be sorted and every key must be found again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mailstore/files/dbx_file.h"
#include "tests/fuzz/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm::mail;
  const std::string& path = kelm::fuzz::Input_File(data, size);
  try {
    TDBXfile dbx(path);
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
