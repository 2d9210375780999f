// Reads arbitrary bytes as a Word document: as a plain (version 2) file, and
// split into the "WordDocument" and "1Table" streams of a compound file, with
// the document properties wanted. Every read must end at a 26.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/index_config.h"
#include "engine/input/cfb_fixture.h"
#include "engine/input/input_settings.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"
#include "platform/fs/drive_map.h"

namespace {
void ReadAs(const std::string& bytes) {
  using namespace kelm;
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/word-fuzz-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return;
  if (!bytes.empty()) (void)!write(fd, bytes.data(), bytes.size());
  close(fd);
  if (const auto win = plat::NativeToWin(path)) {
    Rdr().Format = 25;
    Rdr().Options = 0;
    if (Line_Open_Document(ShortString(*win)) == 0) {
      for (int i = 0; i < 2000000 && Rdr().CurrentChar != 26; ++i) Line_Next_Char();
      if (Rdr().CurrentChar != 26) std::abort();
    }
    Line_Close_Document();
  }
  unlink(path.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelm::Input_Settings().document_properties = true;
  kelm::Cfg().meta_titles = true;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAs(bytes);
  const size_t half = std::min<size_t>(bytes.size() / 2, 4000);
  ReadAs(kelm::test::MakeCompoundFile({{"WordDocument", bytes.substr(0, half)},
                                       {"1Table", bytes.substr(half, 4000)}}));
  return 0;
}
