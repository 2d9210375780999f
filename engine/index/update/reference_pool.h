// The reference pool of an indexing run: the references of the current batch,
// by word, in memory until they go to a run of KELM.$1$ or straight into the
// chains. Sizes are accounted exactly as the pool's pages would hold them
// (4096-byte pages, bump allocation), so batches end where they always did: a
// word node takes 18 + key length bytes, an occurrence entry ceil(n/2) + 5, a
// waiting document record 633.
//
// Words are found through a hash table (every reference looks its word up);
// they are put in key order once, when the batch is written.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace kelm {

constexpr int32_t kPoolPageSize = 4096;
constexpr int32_t kPoolPages = 300;
constexpr int32_t kPoolNearlyFullBytes = 2900;  // used bytes of the last page
constexpr int kPoolEntryMaxNibbles = 20;
constexpr int kPoolMaxKeyLength = 20;
constexpr int32_t kPoolDocRecordSize = 633;

// A key's first 8 bytes as a big-endian number, zero-padded: of two keys the
// smaller number is the bytewise smaller key; equal numbers need the bytes.
inline uint64_t Key_Sort_Prefix(std::string_view key) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8 && i < key.size(); ++i) v |= uint64_t{static_cast<uint8_t>(key[i])} << (56 - 8 * i);
  return v;
}

class ReferencePool {
 public:
  explicit ReferencePool(int32_t pages = kPoolPages);

  // One reference under the key (at most 20 bytes; longer keys are cut).
  void Add_Occurrence(std::string_view key, int32_t document, uint16_t paragraph, uint16_t word);
  // Room for one waiting document record.
  void Add_Waiting_Record() { Alloc(kPoolDocRecordSize); }

  bool Nearly_Full() const { return page_ == pages_ && used_ > kPoolNearlyFullBytes; }
  int64_t Pool_Bytes() const { return int64_t{pages_} * kPoolPageSize; }
  int32_t Pages() const { return pages_; }
  // Kept in 32 bits: a 16-bit count would wrap in a large batch.
  int32_t References() const { return references_; }
  int32_t Words() const { return static_cast<int32_t>(words_.size()); }
  // Bytes the pool's pages hold: full pages before the current one, and its used part.
  int64_t Used_Bytes() const { return int64_t{page_ - 1} * kPoolPageSize + used_; }
  bool Empty() const { return words_.empty(); }
  void Clear();

  // An occurrence entry: its nibble count and ceil(n/2) bytes (word,
  // paragraph, document written forwards).
  struct Entry {
    uint8_t count;
    const uint8_t* bytes;
  };
  // Calls f(key, entries) for each word in key order (bytewise, a prefix
  // first), its entries in the order they came (a std::span<const Entry>).
  template <class F>
  void For_Each_Word(F&& f) const {
    Sort_Words();
    size_t at = 0;
    for (const SortItem& s : order_) {
      const Word& w = words_[static_cast<size_t>(s.word)];
      const size_t n = static_cast<size_t>(w.count);
      f(w.Key(), std::span<const Entry>(entries_.data() + at, n));
      at += n;
    }
  }

 private:
  // The table holds each word's hash and number; the words themselves lie
  // densely in the order they came, so the table stays small in the cache.
  struct Slot {
    uint32_t hash;
    int32_t word;  // -1: the slot is empty
  };
  struct Word {
    char key[kPoolMaxKeyLength];  // zero-padded
    uint8_t length;
    int32_t slot;   // where the table holds it
    int32_t count;  // its entries
    std::string_view Key() const { return {key, length}; }
  };
  struct SortItem {
    uint64_t prefix;
    int32_t word;
  };
  void Alloc(int32_t size);
  void Grow();
  // Puts the words in key order and their entries word by word (one pass
  // over the arena, no chain of entries to follow).
  void Sort_Words() const;

  int32_t pages_;
  int32_t page_ = 1;  // bump pointer: page and bytes used on it
  int32_t used_ = 0;
  int32_t references_ = 0;
  std::vector<Slot> slots_;  // open addressing, a power of two long
  std::vector<Word> words_;
  std::vector<uint8_t> arena_;  // entries: int32 word number, count, nibble bytes
  mutable std::vector<SortItem> order_;
  mutable std::vector<Entry> entries_;  // word by word in key order
};

}  // namespace kelm
