// Reads arbitrary bytes as a CompuServe message, as they are and behind the
// head of each kind of message: every conversion must end, and every read of
// its text end at a 26.
#include <cstdint>
#include <string>

#include "tests/fuzz/document_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelm::fuzz::ReadAs;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAs(bytes, 43);
  for (char kind : {1, 2, 3, 5}) ReadAs(std::string("VIS000\x1Axy", 9) + kind + bytes, 43);
  return 0;
}
