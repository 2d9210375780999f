/*
 * Links slots by index inside one array: a slot keeps its place in the recency list while its hash
 * links put it on the free chain, in a bucket or in neither. A slot from TakeFree needs its block
 * number set before LinkBucket, which derives the bucket from it. Release overwrites the hash
 * links, so a slot still in a bucket must go through UnlinkBucket first.
 */
#include "engine/index/store/block_cache.h"

#include <cstddef>

namespace kelm {

BlockCache::BlockCache(int slots) : slot_(static_cast<size_t>(slots) + 1) { Reset(); }

BlockCache::~BlockCache() {
  for (auto& s : slot_) delete[] s.buffer;
}

void BlockCache::Reset() {
  const int n = slots();
  for (int s = 0; s <= n; ++s) {
    TCacheSlot& t = slot_[s];
    delete[] t.buffer;
    t = TCacheSlot{};
    // With three slots the ring runs 0, 1, 2, 3, 0; with none, slot 0 points at itself.
    t.lru_next = static_cast<uint16_t>(s == n ? 0 : s + 1);
    t.lru_prev = static_cast<uint16_t>(s == 0 ? n : s - 1);
    if (s > 0) {
      t.hash_next = static_cast<int16_t>(s == n ? 0 : s + 1);
      t.hash_prev = kOnFreeChain;
    }
  }
  for (auto& h : head_) h = 0;
  head_[kFreeChain] = static_cast<int16_t>(n > 0 ? 1 : 0);
  ClearMemo();
}

int BlockCache::Find(int32_t block) const {
  for (int s = head_[block & 0xFF]; s != 0; s = slot_[s].hash_next)
    if (slot_[s].block == block) return s;
  return 0;
}

int BlockCache::TakeFree() {
  const int s = head_[kFreeChain];
  if (s == 0) return 0;
  head_[kFreeChain] = slot_[s].hash_next;
  slot_[s].hash_next = 0;
  slot_[s].hash_prev = 0;
  return s;
}

void BlockCache::Release(int s) {
  TCacheSlot& t = slot_[s];
  delete[] t.buffer;
  // The recency links survive the clearing; otherwise the neighbours would point at a slot that no
  // longer points back.
  const uint16_t next = t.lru_next, prev = t.lru_prev;
  t = TCacheSlot{};
  t.lru_next = next, t.lru_prev = prev;
  t.hash_next = head_[kFreeChain];
  t.hash_prev = kOnFreeChain;
  head_[kFreeChain] = static_cast<int16_t>(s);
}

void BlockCache::LinkBucket(int s) {
  const int bucket = slot_[s].block & 0xFF;
  const int first = head_[bucket];
  slot_[s].hash_next = static_cast<int16_t>(first);
  // Block 261 at the front of bucket 5 gets -5; the lowest value, -255, stays clear of
  // kOnFreeChain.
  slot_[s].hash_prev = static_cast<int16_t>(-bucket);
  if (first) slot_[first].hash_prev = static_cast<int16_t>(s);
  head_[bucket] = static_cast<int16_t>(s);
}

void BlockCache::UnlinkBucket(int s) {
  TCacheSlot& t = slot_[s];
  if (t.hash_prev == kOnFreeChain) {
    // Only the head of the free chain is ever unlinked (TakeFree); a slot in the
    // middle is found by walking.
    int16_t* link = &head_[kFreeChain];
    while (*link && *link != s) link = &slot_[*link].hash_next;
    if (*link == s) *link = t.hash_next;
  } else {
    // Zero means either first in bucket 0 or unlinked; the comparison with the head tells them
    // apart.
    if (t.hash_prev > 0) {
      slot_[t.hash_prev].hash_next = t.hash_next;
    } else if (head_[-t.hash_prev] == s) {
      head_[-t.hash_prev] = t.hash_next;
    } else {
      return;  // not in any chain
    }
    if (t.hash_next) slot_[t.hash_next].hash_prev = t.hash_prev;
  }
  t.hash_next = 0;
  t.hash_prev = 0;
}

void BlockCache::UnlinkRecency(int s) {
  TCacheSlot& t = slot_[s];
  slot_[t.lru_prev].lru_next = t.lru_next;
  slot_[t.lru_next].lru_prev = t.lru_prev;
}

void BlockCache::InsertRecencyAfter(int s, int after) {
  TCacheSlot& t = slot_[s];
  t.lru_prev = static_cast<uint16_t>(after);
  t.lru_next = slot_[after].lru_next;
  slot_[t.lru_next].lru_prev = static_cast<uint16_t>(s);
  slot_[after].lru_next = static_cast<uint16_t>(s);
}

void BlockCache::MakeMostRecent(int s) {
  UnlinkRecency(s);
  // The sentinel is read after the unlinking: if s was already the most recent, it now names the
  // predecessor of s, not s itself.
  InsertRecencyAfter(s, slot_[0].lru_prev);
}

void BlockCache::MakeLeastRecent(int s) {
  UnlinkRecency(s);
  InsertRecencyAfter(s, 0);
}

int64_t BlockCache::CachedBytes() const {
  int64_t sum = 0;
  for (size_t s = 1; s < slot_.size(); ++s)
    if (slot_[s].block) sum += slot_[s].length;
  return sum;
}

}  // namespace kelm
