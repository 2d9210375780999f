// Takes the input as the bytes of an executable file and looks for its
// version block: whatever it finds must lie inside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/file_version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelm::plat::TFileVersionNumbers n;
  kelm::plat::FindFixedFileInfo(std::string_view(reinterpret_cast<const char*>(data), size), &n);
  return 0;
}
