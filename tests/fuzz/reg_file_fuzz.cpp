// Reads the input as a settings-store file: the tree it gives must survive
// being written and read again unchanged, whatever the bytes were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/reg_tree.h"

namespace reg = kelm::plat::reg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reg::Key tree;
  reg::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &tree);
  std::string once = reg::Serialise(tree);
  reg::Key again;
  reg::Parse(once, &again);
  if (reg::Serialise(again) != once) abort();
  return 0;
}
