// Reads arbitrary bytes as a rich-text document, as they are and behind the
// head that the open test asks for: every read must end at a 26.
#include <cstdint>
#include <string>

#include "tests/fuzz/document_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelm::fuzz::ReadAs;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAs(bytes, 20);
  ReadAs("{\\rtf1" + bytes, 20);
  return 0;
}
