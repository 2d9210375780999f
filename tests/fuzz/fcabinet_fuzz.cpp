// Reads arbitrary bytes as a CompuServe filing cabinet: the record walk must
// move forward and end, and every record must render within the text limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "mailstore/fcabinet_file.h"

namespace {

const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/fcabinet_fuzz_XXXXXX";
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
  FcabReader r;
  if (!r.Open(InputPath())) return 0;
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
