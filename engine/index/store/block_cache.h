// The block cache: a fixed table of slots numbered from 1 (0 = none), found
// through 256 hash buckets (block number and 0xFF) plus the chain of free slots,
// and ordered by a doubly linked recency list from the least recently used (the
// eviction end) to the most recently used. A one-entry memo keeps the last block
// handed out by a read. There is no byte budget: a slot is evicted only when no
// free slot is left. Pure bookkeeping; writing back is the store's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelm {

struct TCacheSlot {
  int32_t block = 0;  // 0 = free
  uint16_t lru_next = 0, lru_prev = 0;
  uint8_t* buffer = nullptr;  // allocated with the rounded length
  int16_t hash_next = 0;
  // Previous slot in the chain; for the first slot of a chain minus its bucket
  // number (0 for bucket 0); kOnFreeChain for a slot on the free-slot chain.
  int16_t hash_prev = 0;
  uint32_t address = 0;  // space in .IXB (units); 0 = none allocated yet
  int16_t length = 0;
  int16_t alloc_length = 0;  // length for which the space at address was allocated
  uint8_t changed = 0;
  uint8_t entry_changed = 0;
  uint8_t locked = 0;  // this process holds the lock of the block's address entry
};

class BlockCache {
 public:
  static constexpr int kBuckets = 256;
  static constexpr int kFreeChain = 256;  // head number of the free-slot chain
  static constexpr int16_t kOnFreeChain = -256;

  explicit BlockCache(int slots);
  ~BlockCache();
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  // Every slot free (buffers released) and on the free chain in slot order,
  // the recency list in slot order, buckets and memo empty.
  void Reset();

  int slots() const { return static_cast<int>(slot_.size()) - 1; }
  TCacheSlot& operator[](int s) { return slot_[s]; }
  const TCacheSlot& operator[](int s) const { return slot_[s]; }

  int Find(int32_t block) const;
  // Pops the free-slot chain (0 when empty); the slot leaves it unlinked.
  int TakeFree();
  // Releases the slot's buffer, clears it and pushes it on the free chain.
  void Release(int s);
  void LinkBucket(int s);    // front of the bucket of slot s's block
  void UnlinkBucket(int s);  // from whichever chain holds it

  int LeastRecent() const { return slot_[0].lru_next; }
  void MakeMostRecent(int s);
  void MakeLeastRecent(int s);

  // Memo of the last block read.
  int32_t memo_block = 0;
  uint8_t* memo_pointer = nullptr;
  int16_t memo_length = 0;
  void ClearMemo() { memo_block = 0, memo_pointer = nullptr, memo_length = 0; }
  void ClearMemoOf(int32_t block) {
    if (memo_block == block) ClearMemo();
  }

  int64_t CachedBytes() const;

 private:
  void UnlinkRecency(int s);
  void InsertRecencyAfter(int s, int after);

  // Slot 0 is the sentinel of the circular recency list: its lru_next is the
  // least recent slot, its lru_prev the most recent one.
  std::vector<TCacheSlot> slot_;
  int16_t head_[kBuckets + 1];
};

}  // namespace kelm
