// Reads arbitrary bytes as an Outlook message: the input itself as a message
// file (and the first attachment named in it), and a mail note whose
// properties, plain body, HTML body and attachment come from the input.
#include <cstdint>
#include <string>

#include "tests/fuzz/document_fuzz.h"
#include "tests/support/msg_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelm::fuzz::ReadAs;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAs(bytes, 54, ".msg");
  ReadAs(bytes, 2, ".msg", " (A.TXT)   [__attach_version1.0_#00000000]");
  const std::string part = bytes.substr(0, 300);
  ReadAs(kelm::test::MakeMsgFile({{"001A001E", "IPM.Note" + part}, {"0037001E", part}, {"1000001E", bytes}}), 54,
         ".msg");
  ReadAs(kelm::test::MakeMsgFile({{"001A001E", "IPM.Note"}, {"1013001E", bytes}}), 54, ".msg");
  ReadAs(kelm::test::MakeMsgFile({{"001A001E", "IPM.Note"}}, "__substg1.0_", {{part, "", bytes}}), 33, ".msg",
         " (X.TXT)   [__attach_version1.0_#00000000]");
  return 0;
}
