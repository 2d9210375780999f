// Reads arbitrary bytes as a document whose format is found from its bytes
// (as an attachment of unknown type is read), then as plain text, program
// source and a transcript. Every read must end at a 26.
#include <cstdint>
#include <string>

#include "engine/core/config/format_registry.h"
#include "tests/fuzz/document_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelm::fuzz::ReadAs;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAs(bytes, kelm::kFmtAutomatic);
  for (int format : {2, 8, 39}) ReadAs(bytes, format);
  return 0;
}
