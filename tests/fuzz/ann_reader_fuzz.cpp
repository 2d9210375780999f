// Reads arbitrary bytes as an annotation file behind its header line: every
// read must end at a 26.
#include <cstdint>
#include <string>

#include "tests/fuzz/document_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelm::fuzz::ReadAs;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAs(bytes, 44);
  ReadAs("KELM Document Annotation File\r\n" + bytes, 44);
  return 0;
}
