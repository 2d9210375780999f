/*
 * Checks the appender against exact block bytes and against what a walk reads back. Chains are
 * built with Append, which takes a head (0 for none) and returns the new one, so nested calls
 * stand for successive merges. References go in oldest first and Walk gives them newest first.
 */
#include "engine/index/chains/chain_appender.h"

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

namespace kelm {
namespace {

using namespace chain_test;

TEST_F(ChainTest, OneReferenceGivesTheFourByteBlock) {
  const int32_t head = Append(0, {{5, 2, 3}});
  const auto b = BlockBytes(head);
  ASSERT_EQ(b.size(), 4u);
  // The header is 0x8003, low byte first: three nibbles, with the top bit set in this block
  // without a link. Data fills the low nibble first, so 0xAB is B (word 3), then A (paragraph 2).
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(b[1], 0x80);
  EXPECT_EQ(b[2], 0xAB);
  EXPECT_EQ(b[3] & 0x0F, 0x0D);
  EXPECT_EQ(Walk(head), (std::vector<Ref>{{5, 2, 3}}));
}

TEST_F(ChainTest, TwoReferencesInOneMergeAndAcrossMerges) {
  const int32_t head = Append(0, {{5, 2, 3}, {9, 1, 0}});
  auto b = BlockBytes(head);
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ((std::vector<uint8_t>{b[0], b[1], b[2], b[3], b[4]}), (std::vector<uint8_t>{0x07, 0x80, 0xAB, 0x8C, 0x99}));
  EXPECT_EQ(b[5] & 0x0F, 1);
  // Word 3, paragraph 2, difference 4, word 0, paragraph 1, then document 9, which needs two
  // nibbles of three bits. The 8 bit marks a number's first nibble.
  EXPECT_EQ(Nibbles(b), (std::vector<int>{11, 10, 12, 8, 9, 9, 1}));
  EXPECT_EQ(Walk(head), (std::vector<Ref>{{9, 1, 0}, {5, 2, 3}}));

  // The same references in two merges give the same block.
  const int32_t other = Append(Append(0, {{5, 2, 3}}), {{9, 1, 0}});
  EXPECT_EQ(BlockBytes(other), b);
  // Repeats within one document are differences of 0.
  const int32_t same = Append(0, {{4, 1, 1}, {4, 1, 2}});
  EXPECT_EQ(Nibbles(BlockBytes(same)), (std::vector<int>{9, 9, 8, 10, 9, 12}));
}

TEST_F(ChainTest, ManyDocumentsAcrossManyBlocksDecodeToWhatWasAppended) {
  std::mt19937 rng(11);
  std::vector<Ref> all;
  int32_t head = 0, doc = 1;
  for (int merge = 0; merge < 20; ++merge) {
    std::vector<Ref> batch;
    for (int i = 0; i < 1500; ++i) {
      // About two in three references stay in the same document, so differences of 0 mix with
      // large ones, also across merges.
      doc += static_cast<int32_t>(rng() % 3 == 0 ? rng() % 100000 : 0);
      batch.emplace_back(doc, static_cast<uint16_t>(rng() % 70000), static_cast<uint16_t>(rng()));
    }
    std::sort(batch.begin(), batch.end());
    head = Append(head, batch);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    all.insert(all.end(), batch.begin(), batch.end());
  }
  // The head's links lead through full blocks, each below the close mark.
  ChainReader r;
  r.Open(head);
  TReference ref;
  int count = 0;
  while (r.Next(ref)) ++count;
  EXPECT_EQ(count, static_cast<int>(all.size()));
  EXPECT_GT(r.Blocks_Read(), 5);
  const auto b = BlockBytes(head);
  // The mask drops the header's top bit, leaving the nibble count.
  EXPECT_LE(b[0] | (b[1] & 0x7F) << 8, kChainMaxNibbles);

  std::reverse(all.begin(), all.end());
  EXPECT_EQ(Walk(head), all);
  Blk_Flush_All();
  Blk_Close_Files();
  // Reopened after a flush, so the second walk depends on what reached the files.
  Blk_Open_Files(base_, false, kShareReaders);
  EXPECT_EQ(Walk(head), all);
}

TEST_F(ChainTest, AppendingBelowTheHeadsNewestDocumentIsCorruption) {
  const int32_t head = Append(0, {{9, 1, 0}});
  ChainAppender a;
  a.Begin(head);
  // 5 lies below the stored 9, so Add fails before any block is written.
  a.Add(5, 1, 1);
  EXPECT_EQ(a.Finish(), 0);
  EXPECT_NE(std::string(Err_Text()).find("Corruption detected in index"), std::string::npos);
  Clear();
  EXPECT_EQ(Walk(head), (std::vector<Ref>{{9, 1, 0}}));  // the chain is left as it was
}

}  // namespace
}  // namespace kelm
