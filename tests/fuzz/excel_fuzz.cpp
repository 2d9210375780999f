// Reads arbitrary bytes as the records of a workbook stream: converted
// directly, and through the dispatcher from a compound file and a plain file.
#include <cstdint>
#include <string>

#include "engine/input/readers/office/excel_reader.h"
#include "tests/fuzz/document_fuzz.h"
#include "tests/support/cfb_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelm::fuzz::ReadAs;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)kelm::Exc_Convert_Bytes(bytes);
  ReadAs(kelm::test::MakeCompoundFile({{"Workbook", bytes}}), 52);
  ReadAs(bytes, 52);
  return 0;
}
