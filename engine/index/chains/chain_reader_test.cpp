#include "engine/index/chains/chain_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/index/chains/chain_test_support.h"
#include "platform/byte_order.h"

namespace kelm {
namespace {

using namespace chain_test;

TEST_F(ChainTest, CorruptBlocksGive2029AndEndTheWalk) {
  const int32_t head = Append(0, {{5, 2, 3}, {9, 1, 0}});
  const auto good = BlockBytes(head);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nibble count past the length", {0x30, 0x80, 0xAB, 0x8C, 0x99, 0x01}},
      {"count above the limit", {0xFF, 0xFF, 0xAB, 0x8C, 0x99, 0x01}},
      {"number without a start mark", {0x03, 0x80, 0x12, 0x03}},
      {"split triple", {0x02, 0x80, 0xAB}},
      {"document below 1", {0x06, 0x80, 0xAB, 0x99, 0x99}},
      {"link to itself", {0x03, 0x00, 0, 0, 0, 0, 0xAB, 0x0D}},
      {"too short", {0x03}},
  };
  for (auto& c : cases) {
    if (std::string(c.what) == "link to itself") std::memcpy(c.bytes.data() + 2, &head, 4);
    uint8_t* p = Blk_Write_Block(head, static_cast<int16_t>(c.bytes.size()));
    std::memcpy(p, c.bytes.data(), c.bytes.size());
    Clear();
    ScopedRlist list;
    EXPECT_FALSE(Chain_Decode(head, *list)) << c.what;
    EXPECT_TRUE(Err_Flag()) << c.what;
    EXPECT_NE(std::string(Err_Text()).find("Corruption detected in index"), std::string::npos) << c.what << ": " << Err_Text();
  }
  Clear();
  uint8_t* p = Blk_Write_Block(head, static_cast<int16_t>(good.size()));
  std::memcpy(p, good.data(), good.size());
  EXPECT_EQ(Walk(head).size(), 2u);
}

RunWalk WalkInRuns(int32_t head, int32_t run) {
  RunWalk w;
  ChainReader r;
  r.Open(head);
  std::vector<TReference> buf(static_cast<size_t>(run));
  for (;;) {
    const int32_t got = r.Next_Run(buf.data(), run);
    for (int32_t k = 0; k < got; ++k) w.refs.emplace_back(buf[k].document, buf[k].paragraph, buf[k].word);
    if (got < run) {
      if (r.Ended()) break;
      w.short_after_blocks.push_back(r.Blocks_Read());
    }
  }
  w.error = Err_Text_String();
  return w;
}

TEST_F(ChainTest, RunsDecodeWhatSingleStepsDecode) {
  // Numbers of one to eleven nibbles, so that runs switch between the
  // windowed decode and the one-nibble walk inside blocks and across them.
  struct Case {
    const char* what;
    uint32_t doc_step_max, para_max, word_max;
    int count;
  } cases[] = {
      {"one reference", 1, 1, 1, 1},
      {"short numbers", 3, 50, 400, 5000},
      {"long words", 2, 3, 65535, 3000},
      {"words of four and five nibbles", 1, 9, 8191, 4000},
      {"large document steps", 5000000, 65535, 65535, 3000},
      {"one document", 0, 9, 4000, 4000},
  };
  for (const auto& c : cases) {
    std::mt19937 rng(3);
    std::vector<Ref> refs;
    int32_t doc = 1;
    for (int i = 0; i < c.count; ++i) {
      if (c.doc_step_max > 0 && rng() % 4 == 0) doc += 1 + static_cast<int32_t>(rng() % c.doc_step_max);
      refs.emplace_back(doc, static_cast<uint16_t>(rng() % (c.para_max + 1)),
                        static_cast<uint16_t>(rng() % (c.word_max + 1)));
    }
    std::sort(refs.begin(), refs.end());
    const int32_t head = Append(0, refs);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    const RunWalk one = WalkOneByOne(head);
    std::reverse(refs.begin(), refs.end());
    ASSERT_EQ(one.refs, refs) << c.what;
    for (int32_t run : {1, 2, 7, 256, 100000}) {
      const RunWalk w = WalkInRuns(head, run);
      EXPECT_EQ(w.refs, refs) << c.what << " run " << run;
      EXPECT_TRUE(w.error.empty()) << c.what << ": " << w.error;
      // A run comes back short only right after a block was loaded, once per
      // block at most.
      for (size_t k = 1; k < w.short_after_blocks.size(); ++k)
        EXPECT_LT(w.short_after_blocks[k - 1], w.short_after_blocks[k]) << c.what;
    }
  }
}

TEST_F(ChainTest, RunsStopAtTheSameCorruptionAsSingleSteps) {
  // A chain of several blocks; one nibble in an older block is spoiled so that
  // a number loses its start mark or a document falls below 1.
  std::vector<Ref> refs;
  for (int32_t d = 1; d <= 3000; ++d) refs.emplace_back(d, static_cast<uint16_t>(d % 7), static_cast<uint16_t>(d % 300));
  const int32_t head = Append(0, refs);
  ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  const auto head_bytes = BlockBytes(head);
  const int32_t older = LoadLeI32(head_bytes.data() + 2);
  ASSERT_GT(older, 0);
  const auto good = BlockBytes(older);
  struct Case {
    const char* what;
    size_t at;       // first byte of the block changed
    size_t bytes;    // how many
    uint8_t value;
  } cases[] = {
      {"marks cleared in the middle", good.size() / 2, 1, 0x00},
      {"marks cleared near the start", 8, 1, 0x00},
      {"large digits in the middle", good.size() / 2, 2, 0x77},
      {"marks cleared at the end", good.size() - 1, 1, 0x00},
      // Twelve nibbles without a mark: a number longer than any of 32 bits.
      {"a number of more than ten nibbles", good.size() / 2, 6, 0x00},
      {"a number of ten nibbles", good.size() / 2, 5, 0x11},
      // Every nibble a number of 4: steps of short numbers that pass document 1.
      {"short steps below the first document", 6, good.size() - 6, 0xCC},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = good;
    for (size_t k = 0; k < c.bytes; ++k) bad[c.at + k] = c.value;
    uint8_t* p = Blk_Write_Block(older, static_cast<int16_t>(bad.size()));
    std::memcpy(p, bad.data(), bad.size());
    Clear();
    const RunWalk one = WalkOneByOne(head);
    for (int32_t run : {1, 5, 256}) {
      Clear();
      const RunWalk w = WalkInRuns(head, run);
      EXPECT_EQ(w.refs, one.refs) << c.what << " run " << run;
      EXPECT_EQ(w.error, one.error) << c.what << " run " << run;
    }
  }
  Clear();
  uint8_t* p = Blk_Write_Block(older, static_cast<int16_t>(good.size()));
  std::memcpy(p, good.data(), good.size());
}

// A block of nibbles written forwards (position 1 first), without a link.
std::vector<uint8_t> BlockOfNibbles(const std::vector<int>& nibbles) {
  std::vector<uint8_t> b(2 + (nibbles.size() + 1) / 2, 0);
  const uint16_t header = static_cast<uint16_t>(nibbles.size() | kChainNoLink);
  b[0] = static_cast<uint8_t>(header);
  b[1] = static_cast<uint8_t>(header >> 8);
  for (size_t k = 0; k < nibbles.size(); ++k)
    b[2 + k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? nibbles[k] : nibbles[k] << 4);
  return b;
}

TEST_F(ChainTest, RunsLeaveLongNumbersToSingleSteps) {
  // Six older references of one nibble a number, then one whose word has
  // `digits` nibbles (value 5), then the newest (document 100): the long
  // word lies inside one window of the run decode.
  for (int digits : {10, 11, 12, 13}) {
    std::vector<int> n;
    for (int k = 0; k < 6; ++k) n.insert(n.end(), {9, 9, 9});  // word 1, paragraph 1, step 1
    n.push_back(8);                                             // the word's mark, digit 0
    for (int k = 1; k < digits - 1; ++k) n.push_back(0);
    n.push_back(5);
    n.insert(n.end(), {9, 9});       // paragraph 1, step 1
    n.insert(n.end(), {9, 9, 9, 4, 4});  // word 1, paragraph 1, document 100
    const int32_t head = Append(0, {{1, 1, 1}});
    const auto bytes = BlockOfNibbles(n);
    uint8_t* p = Blk_Write_Block(head, static_cast<int16_t>(bytes.size()));
    std::memcpy(p, bytes.data(), bytes.size());
    Clear();
    const RunWalk one = WalkOneByOne(head);
    EXPECT_EQ(one.error.empty(), digits <= 11) << digits << ": " << one.error;
    for (int32_t run : {1, 3, 256}) {
      Clear();
      const RunWalk w = WalkInRuns(head, run);
      EXPECT_EQ(w.refs, one.refs) << digits << " run " << run;
      EXPECT_EQ(w.error, one.error) << digits << " run " << run;
    }
  }
  Clear();
}

}  // namespace
}  // namespace kelm
