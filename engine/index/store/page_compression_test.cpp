#include "engine/index/store/page_compression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/error.h"
#include "engine/index/store/block_store.h"
#include "engine/index/store/index_header.h"

namespace kelm {
namespace {

using Bytes = std::vector<uint8_t>;

struct Code {
  uint8_t profile[kHuffProfileSize];
  THuffCodeTable* table = nullptr;
  ~Code() { Huff_Free_Code(table); }
};

void BuildCode(Code& c, const std::vector<Bytes>& blocks, int page_class) {
  Huff_Clear_Counts();
  for (const auto& b : blocks) Huff_Count_Page(b.data(), static_cast<int>(b.size()), page_class);
  c.table = Huff_Build_Code(c.profile);
}

Bytes Decode(const Code& c, const uint8_t* coded, int32_t bits, int page_class, bool* ok = nullptr) {
  uint8_t out[kBlkMaxLength];
  int16_t len = -1;
  Err_Set_Flag(false);
  const bool good = Huff_Decode_Page(c.profile, kHuffProfileSize, coded, bits, page_class, out, len);
  if (ok) *ok = good;
  return Bytes(out, out + len);
}

// A vocabulary page: count, 4 raw link bytes, offset table, items from byte 126
// (kind 1: 5 bytes with the key length last; kind 2: 9; kind 3: 4 raw + 9).
Bytes MakeVocabularyPage(std::mt19937& rng, int items, bool shuffle_offsets) {
  Bytes page(126, 0);
  page[0] = static_cast<uint8_t>(items);
  for (int i = 2; i < 6; ++i) page[i] = static_cast<uint8_t>(rng());
  std::vector<int> offsets;
  for (int i = 0; i < items; ++i) {
    offsets.push_back(static_cast<int>(page.size()) - 125);
    const int kind = 1 + static_cast<int>(rng() % 3);
    const int fixed = kind == 1 ? 5 : kind == 2 ? 9 : 13;
    const int key = 1 + static_cast<int>(rng() % 20);
    page.push_back(static_cast<uint8_t>(kind));
    for (int j = 1; j < fixed; ++j) page.push_back(static_cast<uint8_t>(rng() % 7));
    page.push_back(static_cast<uint8_t>(key));
    for (int j = 0; j < key; ++j) page.push_back(static_cast<uint8_t>('A' + rng() % 26));
  }
  if (shuffle_offsets) std::shuffle(offsets.begin(), offsets.end(), rng);
  for (int i = 0; i < items; ++i) StoreLe16(page.data() + 6 + 2 * i, offsets[i]);
  return page;
}

Bytes MakeBlock(std::mt19937& rng, int page_class) {
  if (page_class == kHuffClassVocabulary) return MakeVocabularyPage(rng, 1 + rng() % 40, false);
  const int len = 1 + static_cast<int>(rng() % kBlkMaxLength);
  Bytes b(len);
  // Skewed bytes, as index blocks are, with an occasional full-range value.
  for (auto& v : b) v = static_cast<uint8_t>(rng() % 8 == 0 ? rng() : rng() % 16);
  return b;
}

TEST(PageCompression, RandomBlocksOfEveryClassRoundTrip) {
  for (int page_class : {kHuffClassChain, kHuffClassVocabulary, kHuffClassTag}) {
    std::mt19937 rng(1234 + page_class);
    std::vector<Bytes> blocks;
    for (int i = 0; i < 300; ++i) blocks.push_back(MakeBlock(rng, page_class));
    Code code;
    BuildCode(code, blocks, page_class);
    for (const auto& b : blocks) {
      uint8_t coded[kHuffMaxCoded];
      const int32_t bits = Huff_Encode_Page(*code.table, b.data(), static_cast<int>(b.size()), page_class, coded);
      bool ok = false;
      EXPECT_EQ(Decode(code, coded, bits, page_class, &ok), b) << "class " << page_class;
      EXPECT_TRUE(ok);
    }
  }
}

TEST(PageCompression, EqualCountsPutTheLowerByteOnTheLeft) {
  // Every count 0: the first merge joins bytes 0 (left) and 1 (right) in node 1.
  Code code;
  BuildCode(code, {}, kHuffClassTag);
  EXPECT_EQ(LoadLeI16(code.profile), 255);
  EXPECT_EQ(LoadLeI16(code.profile + 2), 0);     // node 1 left: leaf of byte 0
  EXPECT_EQ(LoadLeI16(code.profile + 4), -1);    // node 1 right: leaf of byte 1
  EXPECT_EQ(LoadLeI16(code.profile + 1024), 0);  // the last two int16 are unused
}

TEST(PageCompression, HandComputedProfileOfOneValue) {
  // Only byte 7 is counted (class 3 codes from byte 6). The 255 zero-count leaves
  // merge first among themselves; byte 7 joins last as the right child of the root.
  Code code;
  BuildCode(code, {Bytes{0, 0, 0, 0, 0, 0, 7, 7, 7}}, kHuffClassTag);
  const int root = LoadLeI16(code.profile);
  ASSERT_EQ(root, 255);
  EXPECT_EQ(LoadLeI16(code.profile + 2 + 4 * (root - 1) + 2), -7);
  EXPECT_EQ(code.table->code[7].length, 1);
  EXPECT_EQ(code.table->code[7].bits, 1);
  // Node 1 is the first merge: leaves 0 and 1.
  EXPECT_EQ(LoadLeI16(code.profile + 2), 0);
  EXPECT_EQ(LoadLeI16(code.profile + 4), -1);
}

struct LayoutCase {
  int page_class;
  Bytes block;
  int32_t expected_bits;  // with the code where byte 7 alone has a 1-bit code
};

TEST(PageCompression, RawAndCodedBytesFollowTheClassLayout) {
  Code code;
  BuildCode(code, {Bytes{0, 0, 0, 0, 0, 0, 7, 7, 7}}, kHuffClassTag);
  const LayoutCase cases[] = {
      {kHuffClassTag, {1, 2, 3, 4, 5}, 40},          // five raw bytes
      {kHuffClassTag, {1, 2, 3, 4, 5, 6, 7, 7}, 50},  // six raw, two 1-bit codes
      {kHuffClassChain, {7, 7, 9, 9}, 2 + 16},       // byte 1 < 128: bytes 2, 3 raw
      {kHuffClassChain, {7, 7, 9, 9, 9, 9, 7}, 2 + 32 + 1},
  };
  for (const auto& c : cases) {
    uint8_t coded[kHuffMaxCoded];
    const int32_t bits = Huff_Encode_Page(*code.table, c.block.data(), static_cast<int>(c.block.size()),
                                          c.page_class, coded);
    EXPECT_EQ(bits, c.expected_bits);
    EXPECT_EQ(Decode(code, coded, bits, c.page_class), c.block);
  }
  // Byte 1 of 128 or more codes the whole chain block: two values, 1-bit codes.
  const Bytes all_coded{7, 200, 7, 7};
  Code two;
  BuildCode(two, {all_coded}, kHuffClassChain);
  uint8_t coded[kHuffMaxCoded];
  const int32_t bits = Huff_Encode_Page(*two.table, all_coded.data(), 4, kHuffClassChain, coded);
  EXPECT_EQ(two.table->code[7].length + two.table->code[200].length, 3);
  EXPECT_EQ(bits, 3 * two.table->code[7].length + two.table->code[200].length);
  EXPECT_EQ(Decode(two, coded, bits, kHuffClassChain), all_coded);
}

// A byte that the counts never saw has a code past 32 bits: encoding it is an
// internal error, not a silent wrong code.
TEST(PageCompression, UncountedLongCodeIsAnInternalError) {
  Code code;
  BuildCode(code, {Bytes{0, 0, 0, 0, 0, 0, 7, 7, 7}}, kHuffClassTag);
  const Bytes block{1, 2, 3, 4, 5, 6, 200};
  uint8_t coded[kHuffMaxCoded];
  EXPECT_THROW(Huff_Encode_Page(*code.table, block.data(), 7, kHuffClassTag, coded), FatalError);
  Err_Set_Flag(false);
}

TEST(PageCompression, UnorderedItemsComeBackCompactedInTableOrder) {
  std::mt19937 rng(5);
  const Bytes page = MakeVocabularyPage(rng, 6, true);
  Code code;
  BuildCode(code, {page}, kHuffClassVocabulary);
  uint8_t coded[kHuffMaxCoded];
  const int32_t bits = Huff_Encode_Page(*code.table, page.data(), static_cast<int>(page.size()),
                                        kHuffClassVocabulary, coded);
  const Bytes back = Decode(code, coded, bits, kHuffClassVocabulary);
  ASSERT_EQ(back.size(), page.size());
  EXPECT_EQ(back[0], page[0]);
  EXPECT_EQ(back[1], 0);
  // Same items in offset-table order, laid out from byte 126.
  int expect_offset = 1;
  for (int i = 0; i < page[0]; ++i) {
    const int src = 125 + LoadLeI16(page.data() + 6 + 2 * i);
    const int dst = 125 + LoadLeI16(back.data() + 6 + 2 * i);
    EXPECT_EQ(dst - 125, expect_offset);
    const int fixed = page[src] == 1 ? 5 : page[src] == 2 ? 9 : 13;
    const int len = 1 + fixed + page[src + fixed];
    EXPECT_EQ(Bytes(back.begin() + dst, back.begin() + dst + len), Bytes(page.begin() + src, page.begin() + src + len));
    expect_offset += len;
  }
}

TEST(PageCompression, DamagedStreamsAreCorruptionNotACrash) {
  std::mt19937 rng(77);
  for (int page_class : {kHuffClassChain, kHuffClassVocabulary, kHuffClassTag}) {
    std::vector<Bytes> blocks;
    for (int i = 0; i < 20; ++i) blocks.push_back(MakeBlock(rng, page_class));
    Code code;
    BuildCode(code, blocks, page_class);
    uint8_t coded[kHuffMaxCoded];
    const Bytes& b = blocks[3];
    ASSERT_GT(b.size(), 6u);
    ASSERT_GE(code.table->code[b.back()].length, 2);
    const int32_t bits = Huff_Encode_Page(*code.table, b.data(), static_cast<int>(b.size()), page_class, coded);
    // Cut inside the last code: a truncated stream.
    bool ok = true;
    Decode(code, coded, bits - 1, page_class, &ok);
    EXPECT_FALSE(ok) << "class " << page_class;
    EXPECT_TRUE(Err_Flag());
    // A profile pointing outside itself, and random garbage, never overrun.
    uint8_t bad_profile[kHuffProfileSize];
    std::memcpy(bad_profile, code.profile, sizeof bad_profile);
    StoreLe16(bad_profile + 2 + 4 * 254, 300);
    uint8_t out[kBlkMaxLength];
    int16_t len = 5;
    Err_Set_Flag(false);
    Huff_Decode_Page(bad_profile, kHuffProfileSize, coded, bits, page_class, out, len);
    for (int t = 0; t < 200; ++t) {
      uint8_t junk[kHuffMaxCoded];
      for (auto& v : junk) v = static_cast<uint8_t>(rng());
      Huff_Decode_Page(code.profile, kHuffProfileSize, junk, static_cast<int32_t>(rng() % (8 * kHuffMaxCoded)),
                       page_class, out, len);
      EXPECT_LE(len, kBlkMaxLength);
    }
  }
  Err_Set_Flag(false);
}

}  // namespace
}  // namespace kelm
