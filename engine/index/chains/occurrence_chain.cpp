/*
 * Converts chain blocks between their stored bytes and a parsed header with a separate nibble
 * buffer, and gives chain code access to the block store through the ChainBlocks interface.
 * Chain_Parse_Block is the quiet parse plus a corruption report on failure.
 */
#include "engine/index/chains/occurrence_chain.h"

#include <cstring>
#include <string>

#include "engine/index/store/block_store.h"

namespace kelm {
namespace {

class StoreBlocks final : public ChainBlocks {
 public:
  const uint8_t* Read(int32_t block, int16_t& length) override { return Blk_Read_Block(block, length); }
  void Done(int32_t block) override { Blk_Demote_Block(block); }
  int64_t Block_Limit() override { return Blk_Block_Limit(); }
};

}  // namespace

// One shared instance, built on the first call; callers must not delete it.
ChainBlocks& Chain_Store_Blocks() {
  static StoreBlocks blocks;
  return blocks;
}

void Chain_Report_Corrupt(int32_t block, const char* why) {
  Blk_Report_Corrupt("(chain block " + std::to_string(block) + ": " + why + ")");
}

bool Chain_Parse_Quietly(const uint8_t* bytes, int16_t length, uint8_t* nibbles, ChainBlockHeader& out,
                         const char** why) {
  if (!Chain_Parse_Header(bytes, length, out, why)) return false;
  // The nibbles follow the 2-byte header, or the 4-byte link after it.
  const int offset = out.has_link ? 6 : 2;
  // The buffer must hold kChainMaxBlockLength bytes; a rejected header leaves it untouched.
  std::memset(nibbles, 0, kChainMaxBlockLength);
  // Rounds up to whole bytes: 5 nibbles take 3.
  std::memcpy(nibbles, bytes + offset, static_cast<size_t>((out.n + 1) / 2));
  return true;
}

bool Chain_Parse_Block(int32_t block, const uint8_t* bytes, int16_t length, uint8_t* nibbles, ChainBlockHeader& out) {
  const char* why = nullptr;
  if (!Chain_Parse_Quietly(bytes, length, nibbles, out, &why)) return Chain_Report_Corrupt(block, why), false;
  return true;
}

void Chain_Write_Header(uint8_t* out, int32_t nibbles, bool has_link, int32_t link) {
  const uint16_t header = static_cast<uint16_t>(nibbles | (has_link ? 0 : kChainNoLink));
  StoreLe16(out, header);
  if (has_link) StoreLe32(out + 2, static_cast<uint32_t>(link));
}

}  // namespace kelm
