/*
 * Builds chains on the block store, cuts documents out through the callback form of Chain_Remove
 * and walks what is left. A plain sorted vector serves as the model: the same documents are
 * filtered out of it and the two must agree. The chain reads newest first, so the model is
 * reversed before it is compared.
 */
#include "engine/index/chains/chain_removal.h"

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

bool InSet(int32_t doc, const void* ctx) { return static_cast<const std::set<int32_t>*>(ctx)->count(doc) > 0; }

TEST_F(ChainTest, RemovalsMatchAModelAcrossBlocks) {
  std::mt19937 rng(3);
  for (int round = 0; round < 6; ++round) {
    std::vector<Ref> all;
    int32_t doc = 1 + static_cast<int32_t>(rng() % 5);
    for (int i = 0; i < 4000; ++i) {
      doc += static_cast<int32_t>(rng() % 4 == 0 ? 1 + rng() % 50 : 0);
      all.emplace_back(doc, static_cast<uint16_t>(rng() % 9), static_cast<uint16_t>(rng() % 300));
    }
    std::sort(all.begin(), all.end());
    int32_t head = Append(0, std::vector<Ref>(all.begin(), all.begin() + 2000));
    head = Append(head, std::vector<Ref>(all.begin() + 2000, all.end()));
    std::set<int32_t> gone;
    const int mode = round % 3;  // scattered, the newest documents, the oldest documents
    for (const auto& r : all) {
      const int32_t d = std::get<0>(r);
      // Mode 0 draws once per reference, not per document, so a document with four references goes
      // with a chance of 1 - (2/3)^4, about 80%.
      if ((mode == 0 && rng() % 3 == 0) || (mode == 1 && d > doc - 200) || (mode == 2 && d < 400)) gone.insert(d);
    }
    // The walk stops at the first document below this, so it must not exceed the smallest document
    // to go.
    const int32_t lowest = gone.empty() ? 0 : *gone.begin();
    const ChainRemoval res = Chain_Remove(head, InSet, &gone, lowest, doc);
    ASSERT_FALSE(res.failed) << Err_Text_String();
    std::vector<Ref> kept;
    for (const auto& r : all)
      if (!gone.count(std::get<0>(r))) kept.push_back(r);
    EXPECT_EQ(res.removed, static_cast<int32_t>(all.size() - kept.size()));
    std::reverse(kept.begin(), kept.end());
    EXPECT_EQ(Walk(res.head), kept) << "round " << round;
    // What stays can grow again.
    const int32_t again = Append(res.head, {{doc + 1, 1, 1}});
    // doc + 1 is above every document used, so it belongs at the front even when the newest ones
    // were removed.
    kept.insert(kept.begin(), Ref{doc + 1, 1, 1});
    EXPECT_EQ(Walk(again), kept);
  }
}

TEST_F(ChainTest, RemovingEverythingFreesTheChainAndTheBoundIsChecked) {
  int32_t head = Append(0, {{5, 2, 3}, {9, 1, 0}});
  std::set<int32_t> gone{5, 9};
  ChainRemoval res = Chain_Remove(head, InSet, &gone, 5, 100);
  EXPECT_FALSE(res.failed);
  EXPECT_EQ(res.removed, 2);
  EXPECT_EQ(res.head, 0);

  head = Append(0, {{5, 2, 3}, {9, 1, 0}});
  // The newest reference is read first, so the walk fails on 9 before it reaches 5 or changes a
  // block.
  res = Chain_Remove(head, InSet, &gone, 5, 8);  // 9 is above the bound
  EXPECT_TRUE(res.failed);
  EXPECT_NE(std::string(Err_Text()).find("(6)"), std::string::npos);
}

}  // namespace
}  // namespace kelm
