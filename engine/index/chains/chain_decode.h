// A chain's decode on several threads: its blocks copied in the order a
// walk reads them, then decoded block by block on the work pool's threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/index/chains/occurrence_chain.h"
#include "engine/lists/reference.h"

namespace kelm {

struct ChainRefs;
class ChainDecodeSink;

// A chain's blocks copied in the order a walk reads them, so that they can be
// decoded on several threads. As ChainBlocks it gives a walk the copied blocks
// in that order, then the source's own past what was copied; a block the
// source failed to give fails again without a second report.
class ChainCopy final : public ChainBlocks {
 public:
  ChainCopy();
  ~ChainCopy() override;
  ChainCopy(const ChainCopy&) = delete;
  ChainCopy& operator=(const ChainCopy&) = delete;
  // Copies the chain from `head`; stops past a block whose header is damaged,
  // at the block the source fails to give (the source has reported it), past
  // the source's block limit (a walk reports the cycle) or at max_blocks.
  // Each copied block with a sound header is Done() in the source as a walk
  // would after it.
  void Collect(int32_t head, ChainBlocks& from, int32_t max_blocks);
  // The whole chain was copied, every header sound.
  bool Complete() const { return complete_; }
  int32_t Blocks() const { return static_cast<int32_t>(blocks_.size()); }
  // The source failed to give a block, and a walk over the copy has not yet
  // come to it (the source's report stands for that walk's).
  bool Failure_Ahead() const { return read_failed_ && next_ <= Blocks(); }

  const uint8_t* Read(int32_t block, int16_t& length) override;
  void Done(int32_t block) override;
  int64_t Block_Limit() override { return limit_; }

  // A copied block.
  struct Entry {
    int32_t block;
    int16_t length;
    size_t offset;  // in bytes_
    int32_t nibbles;
  };

 private:
  friend bool Chain_Decode_Copy(const ChainCopy& copy, ChainRefs& out, int threads, int32_t base,
                                ChainDecodeSink* sink);
  friend bool Chain_Collect_Decode(ChainCopy& copy, int32_t head, ChainBlocks& from, int32_t max_blocks,
                                   int32_t min_blocks, int64_t expected, ChainRefs& out, int threads,
                                   int32_t base, ChainDecodeSink* sink);
  // Collect, with before(length) called before a block's bytes are added and
  // after(k, data offset) once block k is copied with a sound header (its
  // nibbles start at the offset).
  template <class Before, class After>
  void Collect_Each(int32_t head, ChainBlocks& from, int32_t max_blocks, Before&& before, After&& after);
  std::vector<Entry> blocks_;
  std::vector<uint8_t> own_;
  std::vector<uint8_t>& bytes_;  // the thread's kept buffer, or own_ when that is in use
  bool kept_ = false;
  ChainBlocks* from_ = nullptr;
  int64_t limit_ = 0;
  int32_t next_ = 0;  // the next block a walk reads
  bool complete_ = false;
  bool read_failed_ = false;
  bool passing_ = false;  // the last block read came from the source
};

// A copy's references by block: a block's `count` references from `offset`.
struct ChainSegment {
  int64_t offset;
  int32_t count;
};
// The references live in a buffer the thread keeps from one chain to the next
// (its pages stay mapped), or in one of their own while that is in use.
// Room for references that nothing fills in before the decode writes them
// (the pages of a large one are first touched by the threads that decode).
struct ChainRefBuffer {
  std::unique_ptr<TReference[]> refs;
  size_t size = 0;
  // At least n, the first `keep` kept.
  void Grow(size_t n, size_t keep);
};
struct ChainRefs {
  ChainRefs();
  ~ChainRefs();
  ChainRefs(const ChainRefs&) = delete;
  ChainRefs& operator=(const ChainRefs&) = delete;
  TReference* data = nullptr;
  std::vector<ChainSegment> segments;
  int64_t total = 0;
  ChainRefBuffer own;
  ChainRefBuffer& buffer;
  bool kept = false;
};

// Where a decode on several threads may put a sound chain's references
// instead of leaving them in its buffer.
class ChainDecodeSink {
 public:
  virtual ~ChainDecodeSink() = default;
  // On the caller's thread, before anything is decoded: where the chain's
  // references may be decoded in place (their documents not yet set), with
  // room for at least `expected` and `room` in all; nullptr: into a buffer
  // of the decode's own. Begin then tells whether the sink takes them, Put
  // is given them where they lie, and a refusal leaves them unused.
  virtual TReference* Room(int64_t expected, int64_t& room) {
    (void)expected;
    room = 0;
    return nullptr;
  }
  // On the caller's thread, once the chain is known sound and its count is
  // known: whether the sink takes the references.
  virtual bool Begin(int64_t total) = 0;
  // From any thread, once for each stretch of a block's references: refs[0..n)
  // with `add` added to their documents are the chain's references at..at+n-1
  // (newest first); `before` is the one before them (its document final),
  // nullptr for the newest.
  virtual void Put(int64_t at, const TReference* refs, int32_t n, int32_t add, const TReference* before) = 0;
};

// Decodes a complete copy on `threads` threads (the caller's one of them);
// the segments give the references newest first, as a walk gives them, with
// `base` added to their documents. False
// on whatever a walk would report (nothing reported, out unspecified). The
// workers touch only the copy, out and the sink. Where a sink takes the
// references, they go to it instead (out.total counts them, the buffer's are
// left as decoded).
bool Chain_Decode_Copy(const ChainCopy& copy, ChainRefs& out, int threads, int32_t base = 0,
                       ChainDecodeSink* sink = nullptr);
// Collects the copy from `head` as ChainCopy::Collect does, while `threads`
// threads decode the blocks already copied. When the copy comes out complete
// with `min_blocks` blocks or more, its references are decoded as
// Chain_Decode_Copy decodes them and its result is returned; otherwise false,
// with nothing decoded. `expected`: the references the word tree gives the
// chain (room is taken for a chain of about that size; a larger one is decoded
// once it is copied).
bool Chain_Collect_Decode(ChainCopy& copy, int32_t head, ChainBlocks& from, int32_t max_blocks, int32_t min_blocks,
                          int64_t expected, ChainRefs& out, int threads, int32_t base = 0,
                          ChainDecodeSink* sink = nullptr);
// The threads a decode takes: the machine's cores (at most 8); Worker_Count_Setting
// gives another count (1: none beside the caller). Read once per process.
int Chain_Decode_Threads();
// Tests: the count Chain_Decode_Threads gives (0: the machine's again).
void Chain_Set_Decode_Threads_For_Testing(int threads);

}  // namespace kelm
