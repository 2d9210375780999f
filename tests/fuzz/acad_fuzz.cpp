// Reads arbitrary bytes as an AutoCAD drawing: converted directly (never more
// text than the bytes), and through the dispatcher as format 55.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/input/readers/data/acad_reader.h"
#include "tests/fuzz/document_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text;
  if (kelm::Acd_Convert_Bytes(bytes, &text) && text.size() > bytes.size()) std::abort();
  (void)kelm::Acd_Read_Text(bytes);
  kelm::fuzz::ReadAs(bytes, 55, ".dwg");
  return 0;
}
