// Reads arbitrary bytes as a Framework III document (format 18): frame links
// that lead back into themselves, texts that run past the file and headers
// cut short must all end at a 26.
#include <cstdint>
#include <string>

#include "tests/fuzz/document_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelm::fuzz::ReadAs(std::string(reinterpret_cast<const char*>(data), size), 18);
  return 0;
}
