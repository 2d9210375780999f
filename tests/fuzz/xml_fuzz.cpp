// Reads arbitrary bytes as an XML file: its records listed at three levels,
// converted whole, and the first record (and one at each listed position)
// opened through the dispatcher. Every walk must end.
#include <cstdint>
#include <string>

#include "engine/input/readers/text/xml_reader.h"
#include "tests/fuzz/document_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelm::fuzz::ReadAs;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)kelm::Xml_Convert_Bytes(bytes, "1 NAME");
  for (int level : {0, 1, 2}) (void)kelm::Xml_Record_Positions(bytes, level);
  const auto positions = kelm::Xml_Record_Positions(bytes, 1);
  ReadAs(bytes, 62, ".xml", " (0)");
  if (!positions.empty())
    ReadAs(bytes, 62, ".xml", (" (" + std::to_string(positions.back()) + ")").c_str());
  return 0;
}
