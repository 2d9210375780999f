// Reads arbitrary bytes as a CompuServe filing cabinet: the record walk must
// move forward and end, and every record must render within the text limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mailstore/files/fcabinet_file.h"
#include "tests/fuzz/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelm::mail;
  const std::string& path = kelm::fuzz::Input_File(data, size);
  FcabReader r;
  if (!r.Open(path)) return 0;
  FcabRecord rec;
  std::string text;
  size_t records = 0;
  for (uint64_t pos = kFcabFirstRecord; pos < r.Size() && r.ReadHeader(pos, &rec); pos = rec.next()) {
    if (rec.next() <= pos || ++records > size / kFcabRecordOverhead + 1) std::abort();
    FcabRecord again;
    if (RenderFcabMessage(r, pos, &text, &again) && text.size() > kFcabTextMax) std::abort();
    FcabDateText(rec.date);
  }
  return 0;
}
