// Reads arbitrary bytes as a presentation: as a PowerPoint 4 file, as the
// "PP40" and "Text_Content" streams, and as a "PowerPoint Document" stream
// whose "Current User" takes its edit offset from the input's first bytes.
#include <cstdint>
#include <string>

#include "tests/fuzz/document_fuzz.h"
#include "tests/support/cfb_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelm::fuzz::ReadAs;
  using kelm::test::MakeCompoundFile;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAs(bytes, 47);
  ReadAs(MakeCompoundFile({{"PP40", bytes}}), 47);
  ReadAs(MakeCompoundFile({{"Text_Content", bytes}}), 47);
  ReadAs(MakeCompoundFile({{"PowerPoint Document", bytes}, {"Current User", bytes.substr(0, 20)}}), 47);
  ReadAs(MakeCompoundFile({{"PowerPoint Document", bytes}}), 47);
  return 0;
}
