// Occurrence chains: every indexed word's references (document, paragraph,
// word) in a linked list of blocks of KELM.IXB, newest first.
//
// Chain block (at most 2172 bytes):
//   0  int16  bit 15: no link (the chain's oldest block); bits 0-14: nibbles (<= 4344)
//   2  int32  block number of the next older block (only when bit 15 is clear)
//   6  (or 2 without a link) the nibbles, position 1 first
// Stored length = (nibbles + 1) div 2 + 6, less 4 without a link.
//
// Each reference is a triple written forwards as word, paragraph, X; X is the
// difference to the next newer reference's document, and the chain's newest
// reference carries its absolute document number. No triple is split across
// blocks; an older block ends with the X of its own newest reference. Read
// from the head backwards the references come in non-increasing order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/lists/reference.h"
#include "engine/lists/reference_list.h"

namespace kelm {

constexpr int16_t kChainMaxBlockLength = 2172;
constexpr int32_t kChainMaxNibbles = 4344;
constexpr int32_t kChainCloseNibbles = 4260;        // a head this full is closed
constexpr int32_t kChainCorruptHeadNibbles = 4404;  // past this the head is damaged
constexpr uint16_t kChainNoLink = 0x8000;
constexpr int32_t kChainCommonWord = -1;  // data reference of a common word's items

inline int16_t Chain_Block_Length(int32_t nibbles, bool has_link) {
  return static_cast<int16_t>((nibbles + 1) / 2 + (has_link ? 6 : 2));
}

// Where chain readers get their blocks: the block store by default; tests and
// the fuzz target give blocks from memory.
class ChainBlocks {
 public:
  virtual ~ChainBlocks() = default;
  // The block's bytes (valid until the next call), nullptr after a reported error.
  virtual const uint8_t* Read(int32_t block, int16_t& length) = 0;
  // The block was read once by a scan (the store demotes it in its cache).
  virtual void Done(int32_t block) { (void)block; }
  // The most blocks any chain can have (bounds walks over link cycles).
  virtual int64_t Block_Limit() = 0;
};
ChainBlocks& Chain_Store_Blocks();

// Walks a chain from its head block. Every inconsistency of the bytes read
// (lengths, nibble counts, split triples, numbers out of range, documents
// below 1, link cycles) is error 2029; the reader then ends.
class ChainReader {
 public:
  explicit ChainReader(ChainBlocks& blocks = Chain_Store_Blocks()) : blocks_(blocks) {}
  void Open(int32_t head);
  // The next older reference; false at the end or after an error.
  inline bool Next(TReference& ref);
  // The next max references into out, as that many Next() calls give them;
  // returns how many. Fewer come only at the end, after an error, or right
  // after a reference whose read loaded the next block (the caller may want
  // to look at the error flag there).
  int32_t Next_Run(TReference* out, int32_t max);
  bool Ended() const { return done_; }
  bool Corrupt() const { return corrupt_; }
  int32_t Blocks_Read() const { return blocks_read_; }
  // One block alone (its bytes as stored), nothing reported and no other
  // block read: its references into out (room for at least nibbles / 3), the
  // documents of an older block as kChainRelativeBase less the X's so far.
  // False where a walk would report something (count unspecified). With
  // `exactly` 0 or more, out has room for that many alone, and a block that
  // holds another count is refused as well.
  bool Decode_Block_Quietly(const uint8_t* bytes, int16_t length, bool newest, TReference* out,
                            int32_t& count, int32_t exactly = -1);

 private:
  bool Load(int32_t block);
  bool Fail(const char* why);
  bool NextSlow(TReference& ref);

  ChainBlocks& blocks_;
  uint8_t data_[kChainMaxBlockLength] = {};
  int32_t p_ = 0;          // nibble position of the next number to read
  int32_t link_ = 0;       // 0: this block is the oldest
  int32_t current_ = -1;   // document of the last reference read, -1 none
  int32_t block_ = 0;
  int32_t blocks_read_ = 0;
  int64_t limit_ = 0;
  bool corrupt_ = false;
  bool done_ = true;
  bool quiet_ = false;     // a worker's decode: Fail reports nothing
};

struct ChainRefs;
class ChainDecodeSink;

// Where an older block's documents start in Decode_Block_Quietly.
constexpr int32_t kChainRelativeBase = 0x7FFFFFFF;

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
  void CollectEach(int32_t head, ChainBlocks& from, int32_t max_blocks, Before&& before, After&& after);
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

// Reads the chain into `out` (appended, newest first). False after error 2029.
bool Chain_Decode(int32_t head, TRlist& out, ChainBlocks& blocks = Chain_Store_Blocks());

// Appends references of one word in increasing document order (the merge).
// Blocks are changed through the block store; errors are reported there.
class ChainAppender {
 public:
  // head: the word's head block, 0 for a word new to the index.
  void Begin(int32_t head, std::string_view word_for_errors = {});
  void Add(int32_t document, uint16_t paragraph, uint16_t word);
  // Writes the head; returns it (0 after an error). Added() references went in.
  int32_t Finish();
  int32_t Added() const { return added_; }

 private:
  void CloseBlock(bool last);

  uint8_t data_[kChainMaxBlockLength] = {};  // the block being filled
  int32_t block_ = 0;      // its number, 0 while not yet taken
  int32_t link_ = 0;
  bool has_link_ = false;
  int32_t n_ = 0;
  int32_t previous_ = -1;  // newest document written, -1 none
  int32_t added_ = 0;
  bool failed_ = false;
};

// Removal of the references of some documents from one chain (de-indexing).
struct ChainRemoval {
  int32_t head = 0;       // the chain's head afterwards (0: the chain is gone)
  int32_t removed = 0;    // references cut out
  bool failed = false;    // an error was reported (2029 or a block store error)
};
// removed(doc) says which documents go; nothing older than `lowest` goes;
// documents outside 1..bound are error 2029 "(6)".
ChainRemoval Chain_Remove(int32_t head, bool (*removed)(int32_t doc, const void* ctx), const void* ctx,
                          int32_t lowest, int32_t bound);

// The documents of a batch removal as one flat bit set (bit d: document d
// goes): every reference of every chain walked is tested against it.
class ChainRemovalSet {
 public:
  explicit ChainRemovalSet(int32_t bound) : bits_(static_cast<size_t>(bound) / 64 + 1, 0) {}
  void Set(int32_t doc) { bits_[static_cast<size_t>(doc) >> 6] |= uint64_t{1} << (doc & 63); }
  bool Test(int32_t doc) const {
    const size_t i = static_cast<size_t>(doc) >> 6;
    return doc >= 0 && i < bits_.size() && ((bits_[i] >> (doc & 63)) & 1);
  }

 private:
  std::vector<uint64_t> bits_;
};
ChainRemoval Chain_Remove(int32_t head, const ChainRemovalSet& removed, int32_t lowest, int32_t bound);

// A removal worked out away from the store (a worker thread, a snapshot of the
// files): the store's calls that Chain_Remove would make, in order, with the
// bytes of every block it writes. Appended to by one plan after another.
struct ChainRemovalSteps {
  enum Op : uint8_t { kRead, kWrite, kFree };
  struct Step {
    int32_t block;
    int16_t length;  // kWrite: the block's new length
    uint8_t op;
    size_t at;       // kWrite: where its bytes start in `bytes`
  };
  std::vector<Step> steps;
  std::vector<uint8_t> bytes;
};
class BlkSnapshot;
// Chain_Remove(head, removed, lowest, bound) on the blocks of a snapshot
// (limit: the most blocks of a chain), nothing reported: true with its steps
// appended and its result; false where that walk would fail or the snapshot
// does not give a block it reads (the store's walk then does it).
bool Chain_Plan_Removal(int32_t head, const BlkSnapshot& blocks, const ChainRemovalSet& removed, int32_t lowest,
                        int32_t bound, int64_t limit, ChainRemovalSteps& log, ChainRemoval& result);
// Makes steps [from, to) on the block store, as the walk would; false after
// a reported error.
bool Chain_Replay_Removal(const ChainRemovalSteps& log, size_t from, size_t to);

// ---- inline hot path ----

inline bool ChainReader::Next(TReference& ref) {
  // Fast path: a whole triple of well-formed numbers inside the block.
  if (p_ >= 3 && current_ >= 0) {
    const uint8_t* d = data_;
    int32_t p = p_;
    uint32_t v[3];
    for (int k = 0; k < 3; ++k) {
      uint32_t value = 0;
      int shift = 0;
      for (;;) {
        if (p <= 0 || shift > 30) return NextSlow(ref);
        const uint8_t b = d[(p - 1) >> 1];
        const uint8_t nib = (p & 1) ? (b & 0x0F) : (b >> 4);
        --p;
        value |= static_cast<uint32_t>(nib & 7) << shift;
        shift += 3;
        if (nib & 8) break;
      }
      v[k] = value;
    }
    if (v[0] >= static_cast<uint32_t>(current_) || v[1] > 0xFFFF || v[2] > 0xFFFF) return NextSlow(ref);
    current_ -= static_cast<int32_t>(v[0]);
    p_ = p;
    ref.document = current_;
    ref.paragraph = static_cast<uint16_t>(v[1]);
    ref.word = static_cast<uint16_t>(v[2]);
    return true;
  }
  return NextSlow(ref);
}

}  // namespace kelm
