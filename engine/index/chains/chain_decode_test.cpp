#include "engine/index/chains/chain_decode.h"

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
#include "tests/support/test_env.h"

namespace kelm {
namespace {

using namespace chain_test;

// ---- decoding a copy on several threads ----

int32_t LinkOf(const std::vector<uint8_t>& b) {
  if (b.size() < 6 || (b[1] & 0x80)) return 0;
  return LoadLeI32(b.data() + 2);
}
std::vector<int32_t> ChainBlockNumbers(int32_t head) {
  std::vector<int32_t> out;
  for (int32_t b = head; b != 0; b = LinkOf(BlockBytes(b))) out.push_back(b);
  return out;
}

// References of nine nibbles each (a step of one document, paragraph and word
// of four), so that every full block holds as many.
std::vector<Ref> EvenReferences(int count) {
  std::vector<Ref> refs;
  for (int i = 0; i < count; ++i)
    refs.emplace_back(i + 1, static_cast<uint16_t>(512 + i % 3000), static_cast<uint16_t>(1000 + (i * 7) % 3000));
  return refs;
}

// A chain of exactly `blocks` blocks: every block but the head holds as
// many references as the second block of a probe.
int32_t ChainOfBlocks(int blocks) {
  const int32_t probe = Append(0, EvenReferences(20000));
  const auto second = BlockBytes(ChainBlockNumbers(probe).at(1));
  std::vector<TReference> buf(kChainMaxNibbles);
  int32_t per_block = 0;
  ChainReader r;
  if (!r.Decode_Block_Quietly(second.data(), static_cast<int16_t>(second.size()), false, buf.data(), per_block))
    return 0;
  const int32_t head = Append(0, EvenReferences(per_block * (blocks - 1) + 1));
  return static_cast<int>(ChainBlockNumbers(head).size()) == blocks ? head : 0;
}

std::vector<Ref> Flatten(const ChainRefs& refs) {
  std::vector<Ref> out;
  for (const ChainSegment& s : refs.segments)
    for (int32_t k = 0; k < s.count; ++k) {
      const TReference& r = refs.data[static_cast<size_t>(s.offset + k)];
      out.emplace_back(r.document, r.paragraph, r.word);
    }
  return out;
}

TEST_F(ChainTest, ThreadsDecodeACopyAsTheWalkDoes) {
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
    part.Collect(head, Chain_Store_Blocks(), std::max(1, blocks / 2));
    EXPECT_EQ(part.Complete(), blocks == 1);
    EXPECT_EQ(WalkOver(part, head).refs, walk.refs) << blocks;
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
  }
}

// The block with the step of its newest reference (read first) set to `step`.
std::vector<uint8_t> WithNewestStep(const std::vector<uint8_t>& block, uint32_t step) {
  std::vector<uint32_t> numbers;  // in writing order
  for (int nib : Nibbles(block)) {
    if (nib & 8) numbers.push_back(0);
    numbers.back() = numbers.back() << 3 | (nib & 7);
  }
  numbers.back() = step;
  const size_t off = (block[1] & 0x80) ? 2 : 6;
  std::vector<uint8_t> out(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(off));
  out.resize(off + kChainMaxBlockLength, 0);
  int32_t n = 0;
  for (uint32_t v : numbers) Nib_Write_Number(out.data() + off, n, v);
  out.resize(off + static_cast<size_t>((n + 1) / 2));
  out[0] = static_cast<uint8_t>(n);
  out[1] = static_cast<uint8_t>((block[1] & 0x80) | (n >> 8));
  return out;
}

// What a sink does with a stretch it is given: the references at `at` with
// their documents shifted by `add`; the stretch's `before` noted under `lock`.
void PutShifted(TReference* to, int64_t at, const TReference* r, int32_t n, int32_t add, const TReference* before,
                std::mutex& lock, std::vector<std::pair<int64_t, std::optional<TReference>>>& befores) {
  for (int32_t k = 0; k < n; ++k) {
    TReference x = r[k];
    x.document = static_cast<int32_t>(static_cast<uint32_t>(x.document) + static_cast<uint32_t>(add));
    to[at + k] = x;
  }
  std::lock_guard<std::mutex> hold(lock);
  befores.emplace_back(at, before ? std::optional<TReference>(*before) : std::nullopt);
}

// A sink that keeps what it is given, checking each stretch's `before`.
class KeepingSink final : public ChainDecodeSink {
 public:
  explicit KeepingSink(bool take) : take_(take) {}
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
      EXPECT_TRUE(no.befores.empty());
      EXPECT_EQ(Flatten(kept), want) << threads << " threads, base " << base;
    }
  }
  // A damaged chain never reaches the sink.
  const int32_t middle = ChainBlockNumbers(head)[150];
  const auto good = BlockBytes(middle);
  const std::vector<uint8_t> bad = WithNewestStep(good, 60000);
  std::memcpy(Blk_Write_Block(middle, static_cast<int16_t>(bad.size())), bad.data(), bad.size());
  ChainCopy copy;
  copy.Collect(head, Chain_Store_Blocks(), 1 << 20);
  ChainRefs refs;
  KeepingSink sink(true);
  EXPECT_FALSE(Chain_Decode_Copy(copy, refs, 4, 0, &sink));
  EXPECT_EQ(sink.begun, 0);
  std::memcpy(Blk_Write_Block(middle, static_cast<int16_t>(good.size())), good.data(), good.size());
}

// A sink with room of its own (as a list's pages after its references): the
// threads decode into it and Put is given the references where they lie.
class RoomSink final : public ChainDecodeSink {
 public:
  static constexpr int32_t kGuard = 4096;
  RoomSink(int64_t room, bool take)
      : room_(room), take_(take), buf_(static_cast<size_t>(room + kGuard), TReference{-7, 7, 7}) {}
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
  std::vector<int> sizes = {64, 65, 300, 1000};
  if (test::kSanitizerBuild) sizes.pop_back();
  for (int blocks : sizes) {
    const int32_t head = ChainOfBlocks(blocks);
    ASSERT_NE(head, 0) << blocks;
    const RunWalk walk = WalkOneByOne(head);
    ASSERT_TRUE(walk.error.empty()) << walk.error;
    const int64_t size = static_cast<int64_t>(walk.refs.size());
    for (int32_t base : {0, 1000}) {
      std::vector<Ref> want = walk.refs;
      for (Ref& r : want) std::get<0>(r) += base;
      for (int threads : {2, 8}) {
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
              EXPECT_EQ(decoded, !in_place || (room >= size && take)) << what;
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
              EXPECT_EQ(WalkOver(copy, head).refs, walk.refs) << what;
              EXPECT_FALSE(Err_Flag()) << Err_Text_String();
            }
          }
        }
      }
    }
  }
}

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

TEST_F(ChainTest, DecodeThreadsComeFromTheMachine) {
  EXPECT_GE(Chain_Decode_Threads(), 1);
  EXPECT_LE(Chain_Decode_Threads(), 64);
}

}  // namespace
}  // namespace kelm
