// Decodes an occurrence chain from blocks given by the input: a sequence of
// [uint16 length][bytes] blocks, numbered from 1, the first being the head.
// Corrupt chains must end in error 2029, never a crash, a hang or an overread.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "engine/index/chains/chain_reader.h"
#include "engine/index/chains/occurrence_chain.h"

namespace {

class InputBlocks final : public kelm::ChainBlocks {
 public:
  std::vector<std::vector<uint8_t>> blocks;
  const uint8_t* Read(int32_t block, int16_t& length) override {
    if (block < 1 || block > static_cast<int32_t>(blocks.size())) {
      kelm::Err_Report(kelm::kErrCorruptIndex, "(no such block)");
      return nullptr;
    }
    auto& b = blocks[static_cast<size_t>(block - 1)];
    length = static_cast<int16_t>(b.size());
    return b.data();
  }
  int64_t Block_Limit() override { return static_cast<int64_t>(blocks.size()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kelm::StateSet set;
  kelm::SetCurrentStateSet(&set);
  InputBlocks in;
  while (size >= 2 && in.blocks.size() < 64) {
    size_t len = (data[0] | data[1] << 8) % (kelm::kChainMaxBlockLength + 1);
    data += 2;
    size -= 2;
    if (len > size) len = size;
    // Exact-size copies, so an overread shows under the sanitizers.
    in.blocks.emplace_back(data, data + len);
    data += len;
    size -= len;
  }
  if (in.blocks.empty()) return 0;
  kelm::ChainReader reader(in);
  reader.Open(1);
  kelm::TReference r{};
  int32_t last = 0x7FFFFFFF;
  while (reader.Next(r)) {
    if (r.document < 1 || r.document > last) __builtin_trap();  // order must hold
    last = r.document;
  }
  kelm::Err_Set_Flag(false);
  kelm::Err_Clear_Text();
  return 0;
}
