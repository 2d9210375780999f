// The removal of some documents' references from an occurrence chain
// (de-indexing), on the block store or planned away from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/index/chains/occurrence_chain.h"

namespace kelm {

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

}  // namespace kelm
