// What the tests of the occurrence chains share: the block store fixture,
// chains appended and walked, a block's bytes and nibbles.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "engine/index/chains/chain_appender.h"
#include "engine/index/chains/chain_reader.h"
#include "engine/index/chains/nibble_number.h"
#include "engine/index/store/block_store.h"
#include "tests/support/block_store_fixture.h"

namespace kelm {
namespace chain_test {

using Ref = std::tuple<int32_t, uint16_t, uint16_t>;  // document, paragraph, word

inline std::vector<uint8_t> BlockBytes(int32_t b) {
  int16_t len = 0;
  const uint8_t* p = Blk_Read_Block(b, len);
  return p ? std::vector<uint8_t>(p, p + len) : std::vector<uint8_t>{};
}

// Nibbles of a block's data, position 1 first.
inline std::vector<int> Nibbles(const std::vector<uint8_t>& block) {
  const uint16_t h = static_cast<uint16_t>(block[0] | block[1] << 8);
  const int n = h & 0x7FFF, off = (h & 0x8000) ? 2 : 6;
  std::vector<int> out;
  for (int k = 1; k <= n; ++k) out.push_back(Nib_Get(block.data() + off, k));
  return out;
}

inline std::vector<Ref> Walk(int32_t head) {
  ScopedRlist list;
  EXPECT_TRUE(Chain_Decode(head, *list));
  std::vector<Ref> out;
  for (int32_t i = 1; i <= list->count; ++i) {
    const TReference& r = Rlist_Entry(*list, i);
    out.emplace_back(r.document, r.paragraph, r.word);
  }
  return out;
}

inline int32_t Append(int32_t head, const std::vector<Ref>& refs) {
  ChainAppender a;
  a.Begin(head);
  for (const auto& [d, p, w] : refs) a.Add(d, p, w);
  return a.Finish();
}

class ChainTest : public test::BlockStoreFixture {};

// A walk in runs of `run` references, with where each run came back short.
struct RunWalk {
  std::vector<Ref> refs;
  std::vector<int> short_after_blocks;  // blocks read when a run came back short
  std::string error;
};

inline RunWalk WalkOver(ChainBlocks& blocks, int32_t head) {
  RunWalk w;
  ChainReader r(blocks);
  r.Open(head);
  TReference ref;
  while (r.Next(ref)) w.refs.emplace_back(ref.document, ref.paragraph, ref.word);
  w.error = Err_Text_String();
  return w;
}

inline RunWalk WalkOneByOne(int32_t head) { return WalkOver(Chain_Store_Blocks(), head); }

}  // namespace chain_test
}  // namespace kelm
