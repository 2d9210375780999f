/*
 * Collects word references in memory and hands them back grouped by word in key order.
 * Add_Occurrence packs each reference into nibbles, finds or makes its word through a hash table
 * and appends the entry to one byte arena. Nothing is sorted until For_Each_Word calls Sort_Words.
 * Alloc reserves no memory; it only counts bytes as fixed pages would hold them, and that count
 * decides when a batch is full. Clear must run before the next batch.
 */
#include "engine/index/update/reference_pool.h"

#include <algorithm>
#include <string>

#include "engine/core/error.h"
#include "engine/index/chains/nibble_number.h"

namespace kelm {
namespace {

constexpr size_t kFirstSlots = 4096;

// Reads all 20 bytes, so the key must come zero-padded. The length is mixed in because "A" and "A"
// plus a NUL are the same bytes once padded.
uint32_t Hash_Key(const char (&key)[kPoolMaxKeyLength], size_t length) {
  uint64_t a, b;
  uint32_t c;
  std::memcpy(&a, key, 8);
  std::memcpy(&b, key + 8, 8);
  std::memcpy(&c, key + 16, 4);
  uint64_t h = (a ^ 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 31) ^ b) * 0x94D049BB133111EBull;
  h = (h ^ (h >> 29) ^ (uint64_t{c} << 8) ^ length) * 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h >> 32);
}

}  // namespace

ReferencePool::ReferencePool(int32_t pages)
    : pages_(pages < 1 ? 1 : pages), slots_(kFirstSlots, Slot{0, -1}) {
  // An arena entry takes the same bytes + 5 that Alloc counts for it, so within the page limit the
  // arena stays inside this reservation (300 pages: 1228800 bytes).
  arena_.reserve(static_cast<size_t>(Pool_Bytes()));
}

void ReferencePool::Clear() {
  // Empties just the slots in use rather than sweeping the table, so it must come before
  // words_.clear(). The table keeps its grown size.
  for (const Word& w : words_) slots_[static_cast<size_t>(w.slot)].word = -1;
  words_.clear();
  arena_.clear();
  order_.clear();
  entries_.clear();
  page_ = 1;
  used_ = 0;
  references_ = 0;
}

void ReferencePool::Alloc(int32_t size) {
  // An item never straddles two pages. With 4090 bytes used, an item of 10 opens a new page, and
  // Used_Bytes goes from 4090 to 4106.
  if (used_ + size > kPoolPageSize) {
    if (page_ >= pages_)
      Err_Internal("hwindex-114 NBO=" + std::to_string(used_) + " S=" + std::to_string(size) +
                   " NBP=" + std::to_string(page_ + 1) + " NP=" + std::to_string(pages_));
    ++page_;
    used_ = 0;
  }
  used_ += size;
}

void ReferencePool::Grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, -1});
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.word < 0) continue;
    // The stored hash is enough to place a word again; keys are distinct already, so none is
    // compared.
    size_t i = s.hash & mask;
    while (slots_[i].word >= 0) i = (i + 1) & mask;
    slots_[i] = s;
    words_[static_cast<size_t>(s.word)].slot = static_cast<int32_t>(i);
  }
}

// The entry is made before the word is looked up and both are accounted
// before either is kept (the word node first, as the pages take them): a
// failure leaves the pool as it was.
void ReferencePool::Add_Occurrence(std::string_view key, int32_t document, uint16_t paragraph,
                                   uint16_t word) {
  if (key.size() > kPoolMaxKeyLength) key = key.substr(0, kPoolMaxKeyLength);
  uint8_t scratch[kPoolEntryMaxNibbles / 2 + 6] = {};
  int32_t n = 0;
  Nib_Write_Number(scratch, n, word);
  Nib_Write_Number(scratch, n, paragraph);
  if (n + Nib_Length(static_cast<uint32_t>(document)) > kPoolEntryMaxNibbles) Err_Internal("HwIndex-03");
  Nib_Write_Number(scratch, n, static_cast<uint32_t>(document));
  const int32_t bytes = (n + 1) / 2;

  // Growing before the probe keeps the slot index found below valid for the insert, and the free
  // half guarantees an empty slot that ends the probe.
  if (words_.size() * 2 >= slots_.size()) Grow();  // room for one more at half full
  char padded[kPoolMaxKeyLength] = {};
  for (size_t k = 0; k < key.size(); ++k) padded[k] = key[k];
  const uint32_t hash = Hash_Key(padded, key.size());
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  int32_t found = -1;
  for (; slots_[i].word >= 0; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.hash != hash) continue;
    const Word& w = words_[static_cast<size_t>(s.word)];
    if (w.length == key.size() && std::memcmp(w.key, padded, sizeof padded) == 0) {
      found = s.word;
      break;
    }
  }
  if (found < 0) {
    Alloc(18 + static_cast<int32_t>(key.size()));
    Alloc(bytes + 5);
    found = static_cast<int32_t>(words_.size());
    Word& w = words_.emplace_back();
    std::memcpy(w.key, padded, sizeof padded);
    w.length = static_cast<uint8_t>(key.size());
    w.slot = static_cast<int32_t>(i);
    w.count = 0;
    slots_[i] = Slot{hash, found};
  } else {
    Alloc(bytes + 5);
  }
  const size_t at = arena_.size();
  arena_.resize(at + 5 + static_cast<size_t>(bytes));
  uint8_t* e = arena_.data() + at;
  // Entries lie unaligned in the arena, hence the memcpy for the word number.
  std::memcpy(e, &found, 4);
  e[4] = static_cast<uint8_t>(n);
  std::memcpy(e + 5, scratch, static_cast<size_t>(bytes));
  ++words_[static_cast<size_t>(found)].count;
  ++references_;
}

void ReferencePool::Sort_Words() const {
  // Both counts only grow until Clear empties the caches, so equal sizes mean the last sort still
  // holds.
  if (order_.size() == words_.size() && entries_.size() == static_cast<size_t>(references_)) return;
  order_.clear();
  order_.reserve(words_.size());
  for (size_t w = 0; w < words_.size(); ++w)
    order_.push_back(SortItem{Key_Sort_Prefix(words_[w].Key()), static_cast<int32_t>(w)});
  std::sort(order_.begin(), order_.end(), [this](const SortItem& a, const SortItem& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return words_[static_cast<size_t>(a.word)].Key() < words_[static_cast<size_t>(b.word)].Key();
  });
  // Where each word's entries begin, then the arena in one pass.
  std::vector<size_t> next(words_.size());
  size_t at = 0;
  for (const SortItem& s : order_) {
    // Running sum of the counts: words with 3 and 2 entries start at 0 and 3.
    next[static_cast<size_t>(s.word)] = at;
    at += static_cast<size_t>(words_[static_cast<size_t>(s.word)].count);
  }
  entries_.resize(at);
  for (size_t p = 0; p < arena_.size();) {
    int32_t w;
    std::memcpy(&w, arena_.data() + p, 4);
    const uint8_t count = arena_[p + 4];
    entries_[next[static_cast<size_t>(w)]++] = Entry{count, arena_.data() + p + 5};
    p += 5 + static_cast<size_t>((count + 1) / 2);
  }
}

}  // namespace kelm
