// Reads arbitrary bytes as one format of the word-processor reader family,
// chosen by the first byte (its low seven bits; the high bit turns document
// properties and meta titles on); the rest is the document. Every read must
// end at a 26.
#include <cstdint>
#include <string>

#include "engine/core/config/index_config.h"
#include "engine/input/input_settings.h"
#include "tests/fuzz/document_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int kFormats[] = {3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 19, 22, 24, 29, 30, 32, 34, 37, 46, 4, 15, 16, 26, 27};
  if (size == 0) return 0;
  const int format = kFormats[(data[0] & 0x7F) % (sizeof kFormats / sizeof kFormats[0])];
  const bool properties = (data[0] & 0x80) != 0;
  kelm::Input_Settings().document_properties = properties;
  kelm::Cfg().meta_titles = properties;
  kelm::fuzz::ReadAs(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), format);
  return 0;
}
