// Reads arbitrary bytes as a Word document: as a plain (version 2) file, and
// split into the "WordDocument" and "1Table" streams of a compound file, with
// the document properties wanted. Every read must end at a 26.
#include <cstdint>
#include <string>

#include "engine/core/config/index_config.h"
#include "engine/input/input_settings.h"
#include "tests/fuzz/document_fuzz.h"
#include "tests/support/cfb_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelm::fuzz::ReadAs;
  kelm::Input_Settings().document_properties = true;
  kelm::Cfg().meta_titles = true;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAs(bytes, 25);
  const size_t half = std::min<size_t>(bytes.size() / 2, 4000);
  ReadAs(kelm::test::MakeCompoundFile({{"WordDocument", bytes.substr(0, half)},
                                       {"1Table", bytes.substr(half, 4000)}}),
         25);
  return 0;
}
