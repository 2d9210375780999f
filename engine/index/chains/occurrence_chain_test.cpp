/*
 * Drives the chain code from its number encoding up to its multi-threaded decoders, and compares
 * what comes back with a plain vector of (document, paragraph, word) tuples. References go in
 * oldest first through Append and come out newest first, so most tests reverse their model before
 * comparing. The one-reference-at-a-time walk is first checked against that model and then serves
 * as the yardstick for runs, copies, threads and sinks, on sound chains and on damaged ones.
 * Damage is made by overwriting a stored block under its own number. The error state is shared by
 * the whole test, so it is cleared before each walk whose error text is compared.
 */
#include "engine/index/chains/occurrence_chain.h"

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

#include "engine/index/chains/nibble_number.h"
#include "tests/support/block_store_fixture.h"

namespace kelm {
namespace {

using Ref = std::tuple<int32_t, uint16_t, uint16_t>;  // document, paragraph, word

// Copies the bytes out, so a test can still hold a block after later store calls. A failed read
// gives an empty vector, which callers notice through its size.
std::vector<uint8_t> BlockBytes(int32_t b) {
  int16_t len = 0;
  const uint8_t* p = Blk_Read_Block(b, len);
  return p ? std::vector<uint8_t>(p, p + len) : std::vector<uint8_t>{};
}

// Nibbles of a block's data, position 1 first.
std::vector<int> Nibbles(const std::vector<uint8_t>& block) {
  // The header is little-endian: 0x07 0x80 gives 0x8007, seven nibbles and no link, so the data
  // starts at byte 2. With bit 15 clear the four link bytes come first and the data starts at byte
  // 6.
  const uint16_t h = static_cast<uint16_t>(block[0] | block[1] << 8);
  const int n = h & 0x7FFF, off = (h & 0x8000) ? 2 : 6;
  std::vector<int> out;
  for (int k = 1; k <= n; ++k) out.push_back(Nib_Get(block.data() + off, k));
  return out;
}

// Goes through Chain_Decode into a reference list whose entries count from 1. The result is in
// chain order, newest reference first.
std::vector<Ref> Walk(int32_t head) {
  ScopedRlist list;
  EXPECT_TRUE(Chain_Decode(head, *list));
  std::vector<Ref> out;
  for (int32_t i = 1; i <= list->count; ++i) {
    const TReference& r = Rlist_Entry(*list, i);
    out.emplace_back(r.document, r.paragraph, r.word);
  }
  return out;
}

// One merge: head 0 starts a new chain, another head grows that chain. The references must come
// with documents that do not fall, and the return value is the head to use from then on, or 0 when
// the appender failed.
int32_t Append(int32_t head, const std::vector<Ref>& refs) {
  ChainAppender a;
  a.Begin(head);
  for (const auto& [d, p, w] : refs) a.Add(d, p, w);
  return a.Finish();
}

// A number is written as octal digits, highest first, with 8 added to the first one as its start
// mark. 12 is octal 14, so it becomes 8+1 and 4, that is {9, 4}; 0 still takes one nibble, the
// bare mark 8. 0xFFFFFFFF needs eleven digits, and its top digit is 3 because 32 bits leave two
// for it.
TEST(NibbleNumber, WritesTheGroupsHighFirstAndReadsThemBack) {
  struct Case {
    uint32_t value;
    std::vector<int> nibbles;
  } cases[] = {{0, {8}}, {5, {13}}, {12, {9, 4}}, {7, {15}}, {8, {9, 0}},
               {4000000, {8 + 1, 7, 2, 0, 4, 4, 0, 0}}, {0xFFFFFFFF, {11, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}}};
  for (const auto& c : cases) {
    uint8_t data[8] = {};
    int32_t n = 0;
    Nib_Write_Number(data, n, c.value);
    ASSERT_EQ(n, static_cast<int32_t>(c.nibbles.size())) << c.value;
    EXPECT_EQ(Nib_Length(c.value), n);
    for (int k = 0; k < n; ++k) EXPECT_EQ(Nib_Get(data, k + 1), c.nibbles[static_cast<size_t>(k)]) << c.value;
    // Reading starts at the last nibble and goes back to the start mark, so p ends just before the
    // number: at 0 here, as the number began at position 1.
    int32_t p = n;
    EXPECT_EQ(Db_Read_Nibble_Number(data, p), c.value);
    EXPECT_EQ(p, 0);
  }
}

TEST(NibbleNumber, RandomTriplesRoundTripAndMovesMayOverlap) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    // At most 1 + 11 + 6 + 3 = 21 nibbles are used: the skipped one, then numbers of 32, 16 and 8
    // bits. 40 bytes hold 80.
    uint8_t data[40];
    std::memset(data, 0xA5, sizeof data);  // halves not written must stay
    // Starting at 1 leaves the first nibble alone, so the first number begins in the high half of
    // byte 0. The low half must keep the 5 of the 0xA5 filling, which is checked at the end.
    int32_t n = 1;
    // Shifting by a random 0 to 31 bits spreads the first number over the different digit counts;
    // unshifted values would nearly all be ten or eleven digits long.
    const uint32_t v[3] = {static_cast<uint32_t>(rng() >> (rng() % 32)), static_cast<uint32_t>(rng() & 0xFFFF),
                           static_cast<uint32_t>(rng() % 3 ? rng() & 0xFF : 0)};
    for (uint32_t x : v) Nib_Write_Number(data, n, x);
    int32_t p = n;
    // The numbers come back last one first, since reading goes backwards; after three reads p is
    // again where writing started.
    for (int i = 2; i >= 0; --i) EXPECT_EQ(Db_Read_Nibble_Number(data, p), v[i]);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(Nib_Get(data, 1), 5);
  }
  uint8_t d[4] = {0x21, 0x43, 0x65, 0x87};  // nibbles 1..8 = 1..8
  // Moves six nibbles from position 3 to position 1, so source and target overlap in positions 3
  // to 6. Nibbles 3 to 8 end up as bytes 0x43, 0x65, 0x87.
  Nib_Move(d, 3, 1, 6);
  EXPECT_EQ(d[0], 0x43);
  EXPECT_EQ(d[1], 0x65);
  EXPECT_EQ(d[2], 0x87);
}

class ChainTest : public test::BlockStoreFixture {};

// Word 3, paragraph 2 and document 5 become nibbles 11, 10 and 13. The low half of a byte is the
// earlier position, so 11 and 10 make 0xAB. Three nibbles without a link take (3 + 1) / 2 + 2 = 4
// bytes; the high half of the last byte is beyond the count and is masked out.
TEST_F(ChainTest, OneReferenceGivesTheFourByteBlock) {
  const int32_t head = Append(0, {{5, 2, 3}});
  const auto b = BlockBytes(head);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(b[1], 0x80);
  EXPECT_EQ(b[2], 0xAB);
  EXPECT_EQ(b[3] & 0x0F, 0x0D);
  EXPECT_EQ(Walk(head), (std::vector<Ref>{{5, 2, 3}}));
}

TEST_F(ChainTest, TwoReferencesInOneMergeAndAcrossMerges) {
  // The older reference stores 9 - 5 = 4 as its step, giving 11, 10, 12. The newest stores its
  // document itself: word 0, paragraph 1, document 9 (octal 11) give 8, 9, 9, 1. That makes seven
  // nibbles in 2 + 4 = 6 bytes.
  const int32_t head = Append(0, {{5, 2, 3}, {9, 1, 0}});
  auto b = BlockBytes(head);
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ((std::vector<uint8_t>{b[0], b[1], b[2], b[3], b[4]}), (std::vector<uint8_t>{0x07, 0x80, 0xAB, 0x8C, 0x99}));
  EXPECT_EQ(b[5] & 0x0F, 1);
  EXPECT_EQ(Nibbles(b), (std::vector<int>{11, 10, 12, 8, 9, 9, 1}));
  EXPECT_EQ(Walk(head), (std::vector<Ref>{{9, 1, 0}, {5, 2, 3}}));

  // The same references in two merges give the same block.
  const int32_t other = Append(Append(0, {{5, 2, 3}}), {{9, 1, 0}});
  // The second merge has to replace the 5 that the first one stored as an absolute document by the
  // step 4, or the two blocks would differ.
  EXPECT_EQ(BlockBytes(other), b);
  // Repeats within one document are differences of 0.
  const int32_t same = Append(0, {{4, 1, 1}, {4, 1, 2}});
  // The step between the two references is 0, written as 8; the newest then carries document 4 as
  // 12.
  EXPECT_EQ(Nibbles(BlockBytes(same)), (std::vector<int>{9, 9, 8, 10, 9, 12}));
}

TEST_F(ChainTest, ManyDocumentsAcrossManyBlocksDecodeToWhatWasAppended) {
  std::mt19937 rng(11);
  std::vector<Ref> all;
  int32_t head = 0, doc = 1;
  // A batch can begin with the document that ended the one before, with a lower paragraph or word.
  // The chain keeps the order of appending, so `all` is extended batch by batch and not sorted as
  // a whole.
  for (int merge = 0; merge < 20; ++merge) {
    std::vector<Ref> batch;
    for (int i = 0; i < 1500; ++i) {
      doc += static_cast<int32_t>(rng() % 3 == 0 ? rng() % 100000 : 0);
      // Values of 65536 and up wrap in the cast, 65536 to 0 and 69999 to 4463, so they are still
      // valid paragraphs.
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
  EXPECT_LE(b[0] | (b[1] & 0x7F) << 8, kChainMaxNibbles);

  std::reverse(all.begin(), all.end());
  EXPECT_EQ(Walk(head), all);
  // Flushing, closing and opening the files again makes the second walk depend on what was written
  // to them.
  Blk_Flush_All();
  Blk_Close_Files();
  Blk_Open_Files(base_, false, kShareReaders);
  EXPECT_EQ(Walk(head), all);
}

// The header cases fail on arithmetic: 0x8030 claims 48 nibbles, or 24 bytes, in a block of 6, and
// 0xFFFF claims 32767 against a limit of 4344. "Split triple" has two numbers where three are
// needed. In "document below 1" the newest reference is document 1 and the older one steps back by
// 1, to 0.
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
    // The link's value is known only once the chain exists, so the four zero bytes after the
    // header are filled in here.
    if (std::string(c.what) == "link to itself") std::memcpy(c.bytes.data() + 2, &head, 4);
    // Writing under the same number with a new length replaces both the block's bytes and its
    // stored length, which the header is checked against.
    uint8_t* p = Blk_Write_Block(head, static_cast<int16_t>(c.bytes.size()));
    std::memcpy(p, c.bytes.data(), c.bytes.size());
    Clear();
    ScopedRlist list;
    EXPECT_FALSE(Chain_Decode(head, *list)) << c.what;
    EXPECT_TRUE(Err_Flag()) << c.what;
    EXPECT_NE(std::string(Err_Text()).find("Corruption detected in index"), std::string::npos) << c.what << ": " << Err_Text();
  }
  // With the good bytes back the same head must decode again, which shows that the failed walks
  // left nothing behind that spoils later ones.
  Clear();
  uint8_t* p = Blk_Write_Block(head, static_cast<int16_t>(good.size()));
  std::memcpy(p, good.data(), good.size());
  EXPECT_EQ(Walk(head).size(), 2u);
}

// The step from document 9 to 5 would be negative, which the format cannot hold. Finish then gives
// 0, and the stored chain has to stay as it was.
TEST_F(ChainTest, AppendingBelowTheHeadsNewestDocumentIsCorruption) {
  const int32_t head = Append(0, {{9, 1, 0}});
  ChainAppender a;
  a.Begin(head);
  a.Add(5, 1, 1);
  EXPECT_EQ(a.Finish(), 0);
  EXPECT_NE(std::string(Err_Text()).find("Corruption detected in index"), std::string::npos);
  Clear();
  EXPECT_EQ(Walk(head), (std::vector<Ref>{{9, 1, 0}}));  // the chain is left as it was
}

// The test for removal, called with the context pointer handed to Chain_Remove. The context is a
// set of document numbers owned by the caller, which must outlive the call.
bool InSet(int32_t doc, const void* ctx) { return static_cast<const std::set<int32_t>*>(ctx)->count(doc) > 0; }

// A walk in runs of `run` references, with where each run came back short.
struct RunWalk {
  std::vector<Ref> refs;
  std::vector<int> short_after_blocks;  // blocks read when a run came back short
  std::string error;
};
// A short run does not mean the end of the chain; Ended() tells that. Otherwise the number of
// blocks read so far is noted and the loop asks again. The error text is taken as it stands at the
// end, so a caller that expects none or compares it must clear old errors first.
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
// Steps through a chain from whatever source of blocks it is given, the store or a copy, which
// lets both be compared by the same code.
RunWalk WalkOver(ChainBlocks& blocks, int32_t head) {
  RunWalk w;
  ChainReader r(blocks);
  r.Open(head);
  TReference ref;
  while (r.Next(ref)) w.refs.emplace_back(ref.document, ref.paragraph, ref.word);
  w.error = Err_Text_String();
  return w;
}

RunWalk WalkOneByOne(int32_t head) { return WalkOver(Chain_Store_Blocks(), head); }

TEST_F(ChainTest, RunsDecodeWhatSingleStepsDecode) {
  // Numbers of one to eleven nibbles, so that runs switch between the
  // windowed decode and the one-nibble walk inside blocks and across them.
  struct Case {
    // The maxima set the digit counts: a word up to 400 takes at most three nibbles, 65535 takes
    // six, a step of 5000000 takes eight. A maximum of 0 for the step keeps the whole chain in
    // document 1.
    const char* what;
    uint32_t doc_step_max, para_max, word_max;
    int count;
  } cases[] = {
      {"one reference", 1, 1, 1, 1},
      {"short numbers", 3, 50, 400, 5000},
      {"long words", 2, 3, 65535, 3000},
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
    // The documents already rise, so sorting orders the paragraphs and words inside each document.
    std::sort(refs.begin(), refs.end());
    const int32_t head = Append(0, refs);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    const RunWalk one = WalkOneByOne(head);
    std::reverse(refs.begin(), refs.end());
    // The single steps are checked against the model first; a mismatch ends the test here, before
    // runs are judged by the same list.
    ASSERT_EQ(one.refs, refs) << c.what;
    // Run 1 is the smallest buffer, and 100000 is more than the 5000 references of the longest
    // case, so a run of that size always comes back short.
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
  // Bytes 2 to 5 of the head are its link, lowest byte first, so `older` is the second block of
  // the walk. Damage there is met only after the whole head has been decoded.
  const int32_t older = static_cast<int32_t>(head_bytes[2] | head_bytes[3] << 8 | head_bytes[4] << 16 | head_bytes[5] << 24);
  ASSERT_GT(older, 0);
  // The offsets below count from the block's first byte. This block holds a link when it is not
  // the oldest, its nibbles then start at byte 6, and byte 8 holds positions 5 and 6.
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
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = good;
    for (size_t k = 0; k < c.bytes; ++k) bad[c.at + k] = c.value;
    uint8_t* p = Blk_Write_Block(older, static_cast<int16_t>(bad.size()));
    std::memcpy(p, bad.data(), bad.size());
    Clear();
    // The single steps over the damaged block set what is expected. The test asks for agreement,
    // not for an error: both ways must give the same references and then the same error text.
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
  // An odd count is rounded up to a whole byte, and the last high half stays 0. Index 0 goes to
  // the low half of byte 2 and index 1 to its high half, matching the positions Nib_Get reads.
  std::vector<uint8_t> b(2 + (nibbles.size() + 1) / 2, 0);
  const uint16_t header = static_cast<uint16_t>(nibbles.size() | kChainNoLink);
  b[0] = static_cast<uint8_t>(header);
  b[1] = static_cast<uint8_t>(header >> 8);
  for (size_t k = 0; k < nibbles.size(); ++k)
    b[2 + k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? nibbles[k] : nibbles[k] << 4);
  return b;
}

// The long word is a mark, zeros and a final 5, so its value stays 5 however many nibbles it
// takes. Eleven digits are the most a 32-bit value may have: 10 and 11 nibbles must decode, 12 and
// 13 must fail although the value would fit. On success the documents run 100, 99, then 98 down to
// 93.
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
    // This chain only supplies a valid block number; its content is overwritten at once by the
    // hand-made block.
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

// The model is the sorted vector with the chosen documents filtered out. Six rounds go through the
// three modes twice, with fresh random data each time.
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
      // The draw in mode 0 is made for each reference, not each document, so a document with many
      // references is more likely to go. One hit is enough, since removal works on whole
      // documents.
      if ((mode == 0 && rng() % 3 == 0) || (mode == 1 && d > doc - 200) || (mode == 2 && d < 400)) gone.insert(d);
    }
    const int32_t lowest = gone.empty() ? 0 : *gone.begin();
    // The last two arguments are the lowest document to be removed and an upper bound on the
    // documents; here `doc` is the chain's highest. The next test shows a chain that goes beyond
    // the bound.
    const ChainRemoval res = Chain_Remove(head, InSet, &gone, lowest, doc);
    ASSERT_FALSE(res.failed) << Err_Text_String();
    std::vector<Ref> kept;
    for (const auto& r : all)
      if (!gone.count(std::get<0>(r))) kept.push_back(r);
    // The count is of references, not of documents.
    EXPECT_EQ(res.removed, static_cast<int32_t>(all.size() - kept.size()));
    std::reverse(kept.begin(), kept.end());
    EXPECT_EQ(Walk(res.head), kept) << "round " << round;
    // What stays can grow again.
    const int32_t again = Append(res.head, {{doc + 1, 1, 1}});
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

  // The first removal freed the chain and gave head 0, so the bound needs a new one. Document 9 is
  // above 8, and the removal must fail instead of dropping it.
  head = Append(0, {{5, 2, 3}, {9, 1, 0}});
  res = Chain_Remove(head, InSet, &gone, 5, 8);  // 9 is above the bound
  EXPECT_TRUE(res.failed);
  EXPECT_NE(std::string(Err_Text()).find("(6)"), std::string::npos);
}


// ---- decoding a copy on several threads ----

int32_t LinkOf(const std::vector<uint8_t>& b) {
  // Gives 0 for a block without a link and for one too short to hold it, which ends the loop in
  // ChainBlockNumbers.
  if (b.size() < 6 || (b[1] & 0x80)) return 0;
  return static_cast<int32_t>(b[2] | b[3] << 8 | b[4] << 16 | b[5] << 24);
}
// Lists the blocks from the head to the oldest. It has no guard against a link cycle, so call it
// before a block is damaged.
std::vector<int32_t> ChainBlockNumbers(int32_t head) {
  std::vector<int32_t> out;
  for (int32_t b = head; b != 0; b = LinkOf(BlockBytes(b))) out.push_back(b);
  return out;
}

// References of nine nibbles each (a step of one document, paragraph and word
// of four), so that every full block holds as many.
std::vector<Ref> EvenReferences(int count) {
  std::vector<Ref> refs;
  // The ranges keep the digit count fixed: paragraphs run from 512 (octal 1000) to 3511 (octal
  // 6667), words from 1000 (octal 1750) to 3999 (octal 7637). With a step of 1 that is 4 + 4 + 1 =
  // 9 nibbles.
  for (int i = 0; i < count; ++i)
    refs.emplace_back(i + 1, static_cast<uint16_t>(512 + i % 3000), static_cast<uint16_t>(1000 + (i * 7) % 3000));
  return refs;
}

// A chain of exactly `blocks` blocks: every block but the head holds as
// many references as the second block of a probe.
int32_t ChainOfBlocks(int blocks) {
  // 20000 references of nine nibbles are 180000 nibbles, more than 41 blocks of 4344 can hold. The
  // second block is thus a full one, while the head holds whatever was left over.
  const int32_t probe = Append(0, EvenReferences(20000));
  const auto second = BlockBytes(ChainBlockNumbers(probe).at(1));
  std::vector<TReference> buf(kChainMaxNibbles);
  int32_t per_block = 0;
  ChainReader r;
  if (!r.Decode_Block_Quietly(second.data(), static_cast<int16_t>(second.size()), false, buf.data(), per_block))
    return 0;
  // blocks - 1 full blocks plus one reference that opens the head; for one block this is a single
  // reference. The count is checked afterwards, and 0 tells the caller that the chain came out
  // with another length.
  const int32_t head = Append(0, EvenReferences(per_block * (blocks - 1) + 1));
  return static_cast<int>(ChainBlockNumbers(head).size()) == blocks ? head : 0;
}

std::vector<Ref> Flatten(const ChainRefs& refs) {
  std::vector<Ref> out;
  // Order comes from the sequence of segments. Each names its own offset and count in `data`, so
  // entries outside the segments are not read.
  for (const ChainSegment& s : refs.segments)
    for (int32_t k = 0; k < s.count; ++k) {
      const TReference& r = refs.data[static_cast<size_t>(s.offset + k)];
      out.emplace_back(r.document, r.paragraph, r.word);
    }
  return out;
}

TEST_F(ChainTest, ThreadsDecodeACopyAsTheWalkDoes) {
  // 63, 64 and 65 lie around the 64 given to Chain_Collect_Decode further down, and 1 is a chain
  // that is only a head.
  for (int blocks : {1, 63, 64, 65, 1000}) {
    const int32_t head = ChainOfBlocks(blocks);
    ASSERT_NE(head, 0) << blocks;
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    const RunWalk walk = WalkOneByOne(head);
    ASSERT_TRUE(walk.error.empty()) << walk.error;
    for (int threads : {1, 2, 8}) {
      ChainCopy copy;
      copy.Collect(head, Chain_Store_Blocks(), 1 << 20);
      ASSERT_TRUE(copy.Complete()) << blocks;
      EXPECT_EQ(copy.Blocks(), blocks);
      ChainRefs refs;
      ASSERT_TRUE(Chain_Decode_Copy(copy, refs, threads)) << blocks << " blocks, " << threads << " threads";
      EXPECT_EQ(refs.total, static_cast<int64_t>(walk.refs.size()));
      EXPECT_EQ(Flatten(refs), walk.refs) << blocks << " blocks, " << threads << " threads";
      // The copy read as a store gives the same walk.
      EXPECT_EQ(WalkOver(copy, head).refs, walk.refs) << blocks;
    }
    // Decoded as it is copied, with room for a chain of the size expected or
    // far off it either way (the threads then stop at the room's end).
    const int64_t size = static_cast<int64_t>(walk.refs.size());
    for (int threads : {1, 2, 8}) {
      for (int64_t expected : {int64_t{0}, int64_t{1}, int64_t{100}, size / 3, size, size * 50}) {
        ChainCopy copy;
        ChainRefs refs;
        // With fewer than 64 blocks nothing is decoded and false comes back, but the copy must
        // still be complete, so that the caller can walk it instead. A bad guess for `expected`
        // must change neither the result nor the copy.
        const bool decoded = Chain_Collect_Decode(copy, head, Chain_Store_Blocks(), 1 << 20, 64, expected, refs, threads);
        EXPECT_EQ(decoded, blocks >= 64) << blocks << " blocks, " << threads << " threads, " << expected;
        EXPECT_TRUE(copy.Complete());
        EXPECT_EQ(copy.Blocks(), blocks);
        if (decoded) {
          EXPECT_EQ(Flatten(refs), walk.refs) << blocks << " blocks, " << threads << " threads, " << expected;
        }
        EXPECT_EQ(WalkOver(copy, head).refs, walk.refs) << blocks;
        EXPECT_FALSE(Err_Flag()) << Err_Text_String();
      }
    }
    // A copy cut short is not decoded; a walk over it reads the rest from the store.
    ChainCopy part;
    // The limit counts blocks: a chain of 63 is cut after 31, while a chain of one block fits its
    // limit of 1 and stays complete.
    part.Collect(head, Chain_Store_Blocks(), std::max(1, blocks / 2));
    EXPECT_EQ(part.Complete(), blocks == 1);
    EXPECT_EQ(WalkOver(part, head).refs, walk.refs) << blocks;
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
  }
}

// The block with the step of its newest reference (read first) set to `step`.
std::vector<uint8_t> WithNewestStep(const std::vector<uint8_t>& block, uint32_t step) {
  // Unpacks the numbers in writing order, where a start mark opens a number and later digits shift
  // in three bits each. The last number is the step of the newest reference, as that triple is
  // written last. The block must begin with a marked nibble.
  std::vector<uint32_t> numbers;  // in writing order
  for (int nib : Nibbles(block)) {
    if (nib & 8) numbers.push_back(0);
    numbers.back() = numbers.back() << 3 | (nib & 7);
  }
  numbers.back() = step;
  const size_t off = (block[1] & 0x80) ? 2 : 6;
  std::vector<uint8_t> out(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(off));
  // The numbers are packed again because the new step may need more nibbles: 60000 is octal
  // 165140, six nibbles in place of one. The buffer is cut to the new length afterwards.
  out.resize(off + kChainMaxBlockLength, 0);
  int32_t n = 0;
  for (uint32_t v : numbers) Nib_Write_Number(out.data() + off, n, v);
  out.resize(off + static_cast<size_t>((n + 1) / 2));
  // The count is new, while bit 15 and the link bytes are kept, so the block stays in its place in
  // the chain.
  out[0] = static_cast<uint8_t>(n);
  out[1] = static_cast<uint8_t>((block[1] & 0x80) | (n >> 8));
  return out;
}

// What a sink does with a stretch it is given: the references at `at` with
// their documents shifted by `add`; the stretch's `before` noted under `lock`.
void PutShifted(TReference* to, int64_t at, const TReference* r, int32_t n, int32_t add, const TReference* before,
                std::mutex& lock, std::vector<std::pair<int64_t, std::optional<TReference>>>& befores) {
  // Runs on several threads without the lock, which works because each stretch has its own
  // positions in `to`. The entry is copied before it is stored, so `r` may also be the target
  // itself.
  for (int32_t k = 0; k < n; ++k) {
    TReference x = r[k];
    // The sum is made unsigned, where wrapping is defined, and then turned back, so a negative
    // `add` works as well.
    x.document = static_cast<int32_t>(static_cast<uint32_t>(x.document) + static_cast<uint32_t>(add));
    to[at + k] = x;
  }
  // The vector of `before` entries is shared by the threads and may reallocate, so only this part
  // needs the lock.
  std::lock_guard<std::mutex> hold(lock);
  befores.emplace_back(at, before ? std::optional<TReference>(*before) : std::nullopt);
}

// A sink that keeps what it is given, checking each stretch's `before`.
class KeepingSink final : public ChainDecodeSink {
 public:
  explicit KeepingSink(bool take) : take_(take) {}
  // Sizes the vector before the stretches arrive, so Put can write from several threads without
  // the storage moving. Returning false declines the references.
  bool Begin(int64_t total) override {
    ++begun;
    refs.assign(static_cast<size_t>(total), TReference{0, 0, 0});
    return take_;
  }
  void Put(int64_t at, const TReference* r, int32_t n, int32_t add, const TReference* before) override {
    PutShifted(refs.data(), at, r, n, add, before, lock, befores);
  }
  std::vector<Ref> Refs() const {
    std::vector<Ref> out;
    for (const TReference& r : refs) out.emplace_back(r.document, r.paragraph, r.word);
    return out;
  }
  int begun = 0;
  std::vector<TReference> refs;
  std::mutex lock;
  std::vector<std::pair<int64_t, std::optional<TReference>>> befores;

 private:
  bool take_;
};

TEST_F(ChainTest, ThreadsPutASoundChainIntoASinkThatTakesIt) {
  const int32_t head = ChainOfBlocks(300);
  ASSERT_NE(head, 0);
  const RunWalk walk = WalkOneByOne(head);
  ASSERT_TRUE(walk.error.empty()) << walk.error;
  for (int32_t base : {0, 1000}) {
    std::vector<Ref> want = walk.refs;
    for (Ref& r : want) std::get<0>(r) += base;
    for (int threads : {1, 2, 8}) {
      ChainCopy copy;
      copy.Collect(head, Chain_Store_Blocks(), 1 << 20);
      ASSERT_TRUE(copy.Complete());
      ChainRefs refs;
      KeepingSink sink(true);
      ASSERT_TRUE(Chain_Decode_Copy(copy, refs, threads, base, &sink)) << threads;
      EXPECT_EQ(sink.begun, 1);
      EXPECT_EQ(refs.total, static_cast<int64_t>(want.size()));
      EXPECT_EQ(sink.Refs(), want) << threads << " threads, base " << base;
      // Each stretch is told the reference before it, the first none.
      for (const auto& [at, before] : sink.befores) {
        // Position 0 is the chain's newest reference and has nothing before it. The other
        // stretches must be told the entry at `at` - 1 with the base already added, even when
        // another thread decoded it.
        ASSERT_EQ(before.has_value(), at > 0) << at;
        if (at > 0) {
          EXPECT_EQ(Ref(before->document, before->paragraph, before->word), want[static_cast<size_t>(at - 1)]) << at;
        }
      }
      // A sink that declines leaves the references in the buffer.
      ChainRefs kept;
      KeepingSink no(false);
      ASSERT_TRUE(Chain_Decode_Copy(copy, kept, threads, base, &no));
      EXPECT_EQ(no.begun, 1);
      // After declining in Begin the sink must not be given a single stretch.
      EXPECT_TRUE(no.befores.empty());
      EXPECT_EQ(Flatten(kept), want) << threads << " threads, base " << base;
    }
  }
  // A damaged chain never reaches the sink.
  const int32_t middle = ChainBlockNumbers(head)[150];
  const auto good = BlockBytes(middle);
  // The step was 1, so from this block on the documents come out 59999 lower. The oldest reference
  // had document 1 and falls below it, though the block by itself is well formed.
  const std::vector<uint8_t> bad = WithNewestStep(good, 60000);
  std::memcpy(Blk_Write_Block(middle, static_cast<int16_t>(bad.size())), bad.data(), bad.size());
  ChainCopy copy;
  copy.Collect(head, Chain_Store_Blocks(), 1 << 20);
  ChainRefs refs;
  KeepingSink sink(true);
  EXPECT_FALSE(Chain_Decode_Copy(copy, refs, 4, 0, &sink));
  // Begin must not even be called, so the whole chain has to be found sound before the sink hears
  // of it.
  EXPECT_EQ(sink.begun, 0);
  std::memcpy(Blk_Write_Block(middle, static_cast<int16_t>(good.size())), good.data(), good.size());
}

// A sink with room of its own (as a list's pages after its references): the
// threads decode into it and Put is given the references where they lie.
class RoomSink final : public ChainDecodeSink {
 public:
  // Entries after the room, filled with a pattern that writing past the room would disturb. They
  // also give space when the room was refused and the references are copied in: with a room of
  // size - 1 the last one lands here.
  static constexpr int32_t kGuard = 4096;
  RoomSink(int64_t room, bool take)
      : room_(room), take_(take), buf_(static_cast<size_t>(room + kGuard), TReference{-7, 7, 7}) {}
  // Offers its own memory only when the expected size fits; otherwise nullptr with a room of 0
  // tells the decoder to use its own buffers.
  TReference* Room(int64_t expected, int64_t& room) override {
    ++asked;
    room = expected <= room_ ? room_ : 0;
    return expected <= room_ ? buf_.data() : nullptr;
  }
  bool Begin(int64_t total) override {
    ++begun;
    total_ = total;
    return take_;
  }
  void Put(int64_t at, const TReference* r, int32_t n, int32_t add, const TReference* before) override {
    // References decoded in place are handed over at their final address. Another address means
    // that they were decoded elsewhere and are copied in.
    if (r != buf_.data() + at) elsewhere = true;
    PutShifted(buf_.data(), at, r, n, add, before, lock_, befores);
  }
  std::vector<Ref> Refs() const {
    std::vector<Ref> out;
    for (int64_t k = 0; k < total_; ++k) {
      const TReference& r = buf_[static_cast<size_t>(k)];
      out.emplace_back(r.document, r.paragraph, r.word);
    }
    return out;
  }
  // Nothing was written past the room.
  bool Guard_Intact() const {
    for (size_t k = static_cast<size_t>(room_); k < buf_.size(); ++k)
      if (buf_[k].document != -7 || buf_[k].paragraph != 7 || buf_[k].word != 7) return false;
    return true;
  }
  int asked = 0, begun = 0;
  // Atomic because Put sets it from several threads.
  std::atomic<bool> elsewhere{false};
  std::vector<std::pair<int64_t, std::optional<TReference>>> befores;

 private:
  int64_t room_;
  bool take_;
  int64_t total_ = 0;
  std::vector<TReference> buf_;
  std::mutex lock_;
};

// Decoded in place, the chain is what the walk gives, for every size expected
// and every room: one that is too small (or a sink that declines) leaves the
// chain to the walk, and nothing is written past the room.
TEST_F(ChainTest, ThreadsDecodeInPlaceIntoASinksRoomAsTheWalkDoes) {
  for (int blocks : {64, 65, 300, 1000}) {
    const int32_t head = ChainOfBlocks(blocks);
    ASSERT_NE(head, 0) << blocks;
    const RunWalk walk = WalkOneByOne(head);
    ASSERT_TRUE(walk.error.empty()) << walk.error;
    const int64_t size = static_cast<int64_t>(walk.refs.size());
    for (int32_t base : {0, 1000}) {
      std::vector<Ref> want = walk.refs;
      for (Ref& r : want) std::get<0>(r) += base;
      for (int threads : {2, 8}) {
        // `expected` decides whether the room is offered, while the true size decides whether it
        // suffices, so the two are varied separately.
        for (int64_t expected : {int64_t{1}, int64_t{100}, size / 3, size, size + 1}) {
          for (int64_t room : {size - 1, size, size + 5000}) {
            for (bool take : {true, false}) {
              const std::string what = std::to_string(blocks) + " blocks, " + std::to_string(threads) +
                                       " threads, base " + std::to_string(base) + ", expected " +
                                       std::to_string(expected) + ", room " + std::to_string(room) +
                                       (take ? "" : ", declined");
              ChainCopy copy;
              ChainRefs refs;
              RoomSink sink(room, take);
              const bool decoded = Chain_Collect_Decode(copy, head, Chain_Store_Blocks(), 1 << 20, 64, expected,
                                                        refs, threads, base, &sink);
              EXPECT_EQ(sink.asked, 1) << what;
              const bool in_place = expected <= room;
              // Without the room the decode goes to the decoder's own buffers and succeeds
              // whatever the sink answers. In the room it needs space for the true size and a sink
              // that takes it: expected 100 with a room of size - 1 starts in place, runs out and
              // gives false.
              EXPECT_EQ(decoded, !in_place || (room >= size && take)) << what;
              // Checked only in place: when the room was refused, Put copies from other addresses
              // and may use the guard entries.
              if (in_place) {
                EXPECT_TRUE(sink.Guard_Intact()) << what;
                EXPECT_FALSE(sink.elsewhere) << what;
              }
              if (decoded && in_place) {
                EXPECT_EQ(refs.total, size) << what;
                EXPECT_EQ(sink.Refs(), want) << what;
                for (const auto& [at, before] : sink.befores) {
                  ASSERT_EQ(before.has_value(), at > 0) << what;
                  if (at > 0) {
                    EXPECT_EQ(Ref(before->document, before->paragraph, before->word),
                              want[static_cast<size_t>(at - 1)]) << what;
                  }
                }
              } else if (decoded) {
                EXPECT_EQ(take ? sink.Refs() : Flatten(refs), want) << what;
              }
              EXPECT_TRUE(copy.Complete()) << what;
              // After a decode that gave up, the copy has to be whole, since a walk over it is
              // what remains to the caller.
              EXPECT_EQ(WalkOver(copy, head).refs, walk.refs) << what;
              EXPECT_FALSE(Err_Flag()) << Err_Text_String();
            }
          }
        }
      }
    }
  }
}

// The threads report nothing themselves: they only return false, and the walk over the same copy
// then gives the references up to the damage and its error. The expectations therefore come from a
// walk over the store made with the damage in place.
TEST_F(ChainTest, ADamagedBlockInTheMiddleFailsTheThreadsAndTheWalkOverTheCopyReportsIt) {
  const int32_t head = ChainOfBlocks(200);
  ASSERT_NE(head, 0);
  const std::vector<int32_t> numbers = ChainBlockNumbers(head);
  const int32_t middle = numbers[100];
  const auto good = BlockBytes(middle);
  ASSERT_GT(good.size(), 100u);
  struct Case {
    const char* what;
    size_t at;  // first byte changed
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"marks cleared in the middle", good.size() / 2, {0x00}},
      {"three bytes without marks in the middle", good.size() / 2, {0x00, 0x00, 0x00}},
      {"marks cleared near the start", 8, {0x00}},
      {"large digits in the middle", good.size() / 2, {0x77, 0x77}},
      {"marks cleared at the end", good.size() - 1, {0x00}},
      {"a number of more than ten nibbles", good.size() / 2, {0, 0, 0, 0, 0, 0}},
      {"digits without marks near the start", 6, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      // Sound in itself; the documents fall below 1 in an older block.
      {"a step past the documents left", SIZE_MAX, {}},
      {"nibble count beyond the block", 0, {0xFF, 0x7F}},
      {"bad link", 2, {0, 0, 0, 0}},
      {"link to a block past the store", 2, {0xFF, 0xFF, 0xFF, 0x0F}},
      {"link back to the head (a cycle)", 2, {0, 0, 0, 0}},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> bad = good;
    if (std::string(c.what).find("cycle") != std::string::npos) std::memcpy(c.bytes.data(), &head, 4);
    // SIZE_MAX marks the case that rebuilds the block with a step of 60000 in place of 1; the
    // other cases overwrite bytes at a fixed offset.
    if (c.at == SIZE_MAX)
      bad = WithNewestStep(good, 60000);
    else
      std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
    uint8_t* p = Blk_Write_Block(middle, static_cast<int16_t>(bad.size()));
    std::memcpy(p, bad.data(), bad.size());
    Clear();
    const RunWalk walk = WalkOneByOne(head);
    Clear();
    ChainCopy copy;
    copy.Collect(head, Chain_Store_Blocks(), 1 << 20);
    // An incomplete copy means that the links could not be followed to the end, and then the walk
    // must have met an error too.
    if (copy.Complete()) {
      // Decoded only where the walk finds nothing wrong, and then the same.
      ChainRefs refs;
      const bool decoded = Chain_Decode_Copy(copy, refs, 4);
      EXPECT_EQ(decoded, walk.error.empty()) << c.what << ": " << walk.error;
      EXPECT_FALSE(Err_Flag()) << c.what << ": " << Err_Text_String();
      if (decoded) {
        EXPECT_EQ(Flatten(refs), walk.refs) << c.what;
      }
    } else {
      EXPECT_FALSE(walk.error.empty()) << c.what;
    }
    const RunWalk over = WalkOver(copy, head);
    EXPECT_EQ(over.refs, walk.refs) << c.what;
    EXPECT_EQ(over.error, walk.error) << c.what;
    // Decoded as it is copied: the same, and the copy the same for the walk.
    for (int64_t expected : {int64_t{1000}, int64_t{100000}}) {
      Clear();
      ChainCopy pipe;
      ChainRefs refs;
      const bool decoded = Chain_Collect_Decode(pipe, head, Chain_Store_Blocks(), 1 << 20, 64, expected, refs, 4);
      EXPECT_EQ(decoded, walk.error.empty()) << c.what << ": " << walk.error;
      if (decoded) {
        EXPECT_EQ(Flatten(refs), walk.refs) << c.what;
      }
      EXPECT_EQ(pipe.Complete(), copy.Complete()) << c.what;
      EXPECT_EQ(pipe.Blocks(), copy.Blocks()) << c.what;
      const RunWalk pipe_over = WalkOver(pipe, head);
      EXPECT_EQ(pipe_over.refs, walk.refs) << c.what;
      EXPECT_EQ(pipe_over.error, walk.error) << c.what;
      // In a sink's room: the same, nothing past the room, and the copy the same.
      Clear();
      ChainCopy in_place;
      ChainRefs none;
      // The room is measured by what the walk reached before the damage, plus 3000. Threads that
      // decode older blocks may have more than that to place, and must still stop at its end.
      const int64_t room = static_cast<int64_t>(walk.refs.size()) + 3000;
      RoomSink sink(room, true);
      const bool put = Chain_Collect_Decode(in_place, head, Chain_Store_Blocks(), 1 << 20, 64, expected, none, 4, 0,
                                            &sink);
      EXPECT_EQ(put, walk.error.empty()) << c.what << ": " << walk.error;
      if (expected <= room) {
        EXPECT_TRUE(sink.Guard_Intact()) << c.what;
      }
      if (put) {
        EXPECT_EQ(sink.Refs(), walk.refs) << c.what;
      }
      EXPECT_EQ(in_place.Blocks(), copy.Blocks()) << c.what;
      const RunWalk in_place_over = WalkOver(in_place, head);
      EXPECT_EQ(in_place_over.refs, walk.refs) << c.what;
      EXPECT_EQ(in_place_over.error, walk.error) << c.what;
    }
  }
  Clear();
  uint8_t* p = Blk_Write_Block(middle, static_cast<int16_t>(good.size()));
  std::memcpy(p, good.data(), good.size());
}

// The count depends on the machine, so only its range of 1 to 64 is checked.
TEST_F(ChainTest, DecodeThreadsComeFromTheMachine) {
  EXPECT_GE(Chain_Decode_Threads(), 1);
  EXPECT_LE(Chain_Decode_Threads(), 64);
}

}  // namespace
}  // namespace kelm
