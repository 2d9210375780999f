/*
 * Gathers a batch of word references in memory. A key is looked up in an open-addressing slot
 * table that leads to its word node, and each reference is packed as nibbles into one shared byte
 * arena, chained from the word's previous entry. Page use is only counted, apart from the vectors
 * that really hold the data. A slot counts as filled only while its stamp equals the current
 * generation, so raising that number empties the table for the next batch.
 */
#include "engine/index/reference_pool.h"

#include <algorithm>
#include <string>

#include "engine/core/error.h"
#include "engine/index/nibble_number.h"

namespace kelm {
namespace {

constexpr size_t kFirstSlots = 4096;

uint64_t Load8(const char* p, size_t n) {  // up to 8 bytes, zero-padded, little-endian
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{static_cast<uint8_t>(p[i])} << (8 * i);
  return v;
}

// The length goes into the seed, so a short tail padded with zeros differs from a key that really
// ends in zero bytes. Blocks of 8 are read in host byte order: the values are good for this table,
// not for storing.
uint32_t Hash_Key(std::string_view key) {
  const char* p = key.data();
  size_t n = key.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  h = (h ^ Load8(p, n)) * 0x94D049BB133111EBull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h);
}

}  // namespace

ReferencePool::ReferencePool(int32_t pages) : pages_(pages < 1 ? 1 : pages), slots_(kFirstSlots) {
  arena_.reserve(static_cast<size_t>(Pool_Bytes()));
}

void ReferencePool::Clear() {
  words_.clear();
  arena_.clear();
  order_.clear();
  if (++generation_ == 0) {  // after 2^32 batches: the stamps start again
    std::fill(slots_.begin(), slots_.end(), Slot{});
    generation_ = 1;
  }
  page_ = 1;
  used_ = 0;
  references_ = 0;
}

// Counts a piece on the current page or, when it does not fit whole, on the next: with 4090 bytes
// used, a piece of 8 leaves page_ one higher and used_ at 8.
void ReferencePool::Alloc(int32_t size) {
  if (used_ + size > kPoolPageSize) {
    if (page_ >= pages_)
      Err_Internal("hwindex-114 NBO=" + std::to_string(used_) + " S=" + std::to_string(size) +
                   " NBP=" + std::to_string(page_ + 1) + " NP=" + std::to_string(pages_));
    ++page_;
    used_ = 0;
  }
  used_ += size;
}

// Doubling keeps the size a power of two, which the mask needs. Slots of earlier batches are
// dropped on the way, and the stored hash saves reading the keys again.
void ReferencePool::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.generation != generation_) continue;
    size_t i = s.hash & mask;
    while (slots_[i].generation == generation_) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

int32_t ReferencePool::Find_Or_Add(std::string_view key) {
  const uint32_t hash = Hash_Key(key);
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  // The probe ends at the first slot not of this batch; the table is kept at most half full, so
  // there is one. That slot, i, then takes the new word.
  for (; slots_[i].generation == generation_; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.hash != hash) continue;
    const Word& w = words_[static_cast<size_t>(s.word)];
    if (w.length == key.size() && std::memcmp(w.key, key.data(), key.size()) == 0) return s.word;
  }
  // A word node is accounted before anything of the word is kept, as the
  // pages would take it.
  Alloc(18 + static_cast<int32_t>(key.size()));
  const int32_t index = static_cast<int32_t>(words_.size());
  Word& w = words_.emplace_back();
  std::memcpy(w.key, key.data(), key.size());
  w.length = static_cast<uint8_t>(key.size());
  slots_[i] = Slot{hash, index, generation_};
  // Only after the slot is written, since growing moves it. With 4096 slots the 2049th word
  // triggers this.
  if (words_.size() * 2 > slots_.size()) Grow();
  return index;
}

void ReferencePool::Add_Occurrence(std::string_view key, int32_t document, uint16_t paragraph,
                                   uint16_t word) {
  // Keys that agree in their first 20 bytes therefore share one word.
  if (key.size() > kPoolMaxKeyLength) key = key.substr(0, kPoolMaxKeyLength);
  const int32_t index = Find_Or_Add(key);
  uint8_t scratch[kPoolEntryMaxNibbles / 2 + 6] = {};
  int32_t n = 0;
  Nib_Write_Number(scratch, n, word);
  Nib_Write_Number(scratch, n, paragraph);
  // A nibble carries three bits. Word and paragraph take up to 6 nibbles each, which leaves 8 for
  // the document, enough up to 16777215.
  if (n + Nib_Length(static_cast<uint32_t>(document)) > kPoolEntryMaxNibbles) Err_Internal("HwIndex-03");
  Nib_Write_Number(scratch, n, static_cast<uint32_t>(document));
  const int32_t bytes = (n + 1) / 2;
  // Word 5, paragraph 2, document 100 make 1 + 1 + 3 = 5 nibbles, so 3 bytes, and 8 with the link
  // and the count.
  Alloc(bytes + 5);
  const int32_t at = static_cast<int32_t>(arena_.size());
  arena_.resize(arena_.size() + 5 + static_cast<size_t>(bytes));
  // Taken after the resize, which may move the arena; links are offsets for the same reason.
  uint8_t* e = arena_.data() + at;
  const int32_t none = -1;
  std::memcpy(e, &none, 4);
  e[4] = static_cast<uint8_t>(n);
  std::memcpy(e + 5, scratch, static_cast<size_t>(bytes));
  Word& w = words_[static_cast<size_t>(index)];
  // Appending at the tail keeps a word's entries in order of arrival.
  if (w.last >= 0)
    std::memcpy(arena_.data() + w.last, &at, 4);
  else
    w.first = at;
  w.last = at;
  ++references_;
}

void ReferencePool::Sort_Words() const {
  // Words are only added until Clear, so equal sizes mean the order still holds.
  if (order_.size() == words_.size()) return;  // sorted since the last word came
  order_.clear();
  order_.reserve(words_.size());
  for (size_t i = 0; i < words_.size(); ++i)
    order_.push_back(SortItem{Key_Sort_Prefix(words_[i].Key()), static_cast<int32_t>(i)});
  std::sort(order_.begin(), order_.end(), [this](const SortItem& a, const SortItem& b) {
    // The prefix settles a comparison without touching the words; equal prefixes need the full
    // keys.
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return words_[static_cast<size_t>(a.word)].Key() < words_[static_cast<size_t>(b.word)].Key();
  });
}

}  // namespace kelm
