#include "engine/index/update/reference_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/index/chains/nibble_number.h"

namespace kelm {
namespace {

using Ref = std::tuple<uint32_t, uint32_t, uint32_t>;  // document, paragraph, word

// What the pool must give: words in bytewise order, each with its references
// in the order they came.
using Model = std::map<std::string, std::vector<Ref>>;

Model Contents(const ReferencePool& pool) {
  Model out;
  std::string previous;
  bool first = true;
  pool.For_Each_Word([&](std::string_view key, std::span<const ReferencePool::Entry> entries) {
    const std::string k(key);
    EXPECT_TRUE(first || previous < k) << "order: " << previous << " before " << k;
    first = false;
    previous = k;
    auto& refs = out[k];
    for (const auto& e : entries) {
      int32_t p = e.count;
      const uint32_t doc = Db_Read_Nibble_Number(e.bytes, p);
      const uint32_t para = Db_Read_Nibble_Number(e.bytes, p);
      const uint32_t word = Db_Read_Nibble_Number(e.bytes, p);
      EXPECT_EQ(p, 0) << k;
      refs.emplace_back(doc, para, word);
    }
  });
  return out;
}

// The pages' accounting as the pool must keep it: a new word 18 + key
// length bytes, an entry ceil(nibbles / 2) + 5, bump allocation on 4096-byte
// pages.
struct Accounting {
  int32_t page = 1, used = 0;
  void Alloc(int32_t size) {
    if (used + size > kPoolPageSize) {
      ++page;
      used = 0;
    }
    used += size;
  }
  int64_t Used() const { return int64_t{page - 1} * kPoolPageSize + used; }
};

TEST(ReferencePoolTest, WordsComeInBytewiseOrderPrefixFirstWithKeysCutAtTwenty) {
  // Prefixes of each other, keys alike in their first 8 bytes, bytes above
  // 0x7F (which sort after ASCII), the common-word mark 0x01, a NUL inside a
  // key, and keys past 20 bytes that become one word once cut.
  const std::vector<std::string> keys = {
      "B", "A", "AB", "ABC", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGH\x01", "ABCDEFGG", "\xC4" "BC",
      "\xFF", "\x01THE", "Z", std::string("A\0B", 3), std::string("A\0", 2), "12345678901234567890",
      "12345678901234567890X", "12345678901234567890Y", "1234567890123456789", "ABCDEFGHIJKLMNOPQRST",
      "ABCDEFGHIJKLMNOPQRSU"};
  ReferencePool pool(64);
  Model want;
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    const std::string& key = keys[rng() % keys.size()];
    const int32_t doc = 1 + static_cast<int32_t>(rng() % 100000);
    const uint16_t para = static_cast<uint16_t>(rng() % 70000);
    const uint16_t word = static_cast<uint16_t>(rng());
    pool.Add_Occurrence(key, doc, para, word);
    want[key.substr(0, kPoolMaxKeyLength)].emplace_back(doc, para, word);
  }
  EXPECT_EQ(Contents(pool), want);
  EXPECT_EQ(pool.Words(), static_cast<int32_t>(want.size()));
  EXPECT_EQ(pool.References(), 2000);
}

TEST(ReferencePoolTest, AccountingEndsBatchesWhereThePagesWouldFill) {
  // Many words (the table grows several times), each reference's entry size
  // from its numbers; the pool must report the pages' bytes exactly and be
  // nearly full at the same reference as the accounting.
  struct Case {
    int32_t pages;
    int vocabulary;
    unsigned seed;
  } cases[] = {{300, 50000, 1}, {300, 300, 2}, {20, 100000, 3}, {1, 40, 4}};
  for (const auto& c : cases) {
    ReferencePool pool(c.pages);
    for (int batch = 0; batch < 3; ++batch) {
      Accounting model;
      std::map<std::string, int> seen;
      std::mt19937 rng(c.seed * 10 + static_cast<unsigned>(batch));
      int added = 0;
      while (!pool.Nearly_Full()) {
        const std::string key = "W" + std::to_string(rng() % static_cast<unsigned>(c.vocabulary));
        const int32_t doc = 1 + static_cast<int32_t>(rng() % (1u << (rng() % 24)));  // at most 20 nibbles in all
        const uint16_t para = static_cast<uint16_t>(rng() % (1u << (rng() % 17)));
        const uint16_t word = static_cast<uint16_t>(rng() % (1u << (rng() % 17)));
        if (seen[key]++ == 0) model.Alloc(18 + static_cast<int32_t>(key.size()));
        const int nibbles = Nib_Length(static_cast<uint32_t>(doc)) + Nib_Length(para) + Nib_Length(word);
        model.Alloc((nibbles + 1) / 2 + 5);
        pool.Add_Occurrence(key, doc, para, word);
        ++added;
        ASSERT_EQ(pool.Used_Bytes(), model.Used()) << "pages " << c.pages << " reference " << added;
        if (model.page == c.pages && model.used > kPoolNearlyFullBytes) break;
      }
      EXPECT_TRUE(pool.Nearly_Full());
      EXPECT_EQ(pool.Words(), static_cast<int32_t>(seen.size()));
      EXPECT_EQ(pool.References(), added);
      // A new batch starts empty: no word of the last one is found again.
      pool.Clear();
      EXPECT_TRUE(pool.Empty());
      EXPECT_EQ(pool.Used_Bytes(), 0);
      EXPECT_TRUE(Contents(pool).empty());
    }
  }
}

TEST(ReferencePoolTest, ABatchAfterClearHoldsOnlyItsOwnReferences) {
  ReferencePool pool(300);
  for (int round = 0; round < 4; ++round) {
    Model want;
    for (int i = 0; i < 5000; ++i) {
      const std::string key = "K" + std::to_string((i * 7919 + round * 13) % 3001);
      pool.Add_Occurrence(key, round * 10000 + i + 1, 1, static_cast<uint16_t>(round));
      want[key].emplace_back(round * 10000 + i + 1, 1, round);
    }
    EXPECT_EQ(Contents(pool), want) << round;
    pool.Clear();
  }
}

}  // namespace
}  // namespace kelm
