// The reference pool of an indexing run: the references of the current batch,
// sorted by word, in memory until they go to a run of KELM.$1$ or straight
// into the chains. Sizes are accounted exactly as the pool's pages would hold
// them (4096-byte pages, bump allocation), so batches end where they always
// did: a word node takes 18 + key length bytes, an occurrence entry ceil(n/2) + 5,
// a waiting document record 633.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelm {

constexpr int32_t kPoolPageSize = 4096;
constexpr int32_t kPoolPages = 300;
constexpr int32_t kPoolNearlyFullBytes = 2900;  // used bytes of the last page
constexpr int kPoolEntryMaxNibbles = 20;
constexpr int kPoolMaxKeyLength = 20;
constexpr int32_t kPoolDocRecordSize = 633;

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
  bool Empty() const { return words_.empty(); }
  void Clear();

  // An occurrence entry: its nibble count and ceil(n/2) bytes (word,
  // paragraph, document written forwards).
  struct Entry {
    uint8_t count;
    const uint8_t* bytes;
  };
  // Calls f(key, entries) for each word in key order (bytewise, a prefix first).
  template <class F>
  void For_Each_Word(F&& f) const {
    std::vector<Entry> list;
    for (const auto& [key, w] : words_) {
      list.clear();
      for (int32_t at = w.first; at >= 0;) {
        const uint8_t* e = arena_.data() + at;
        int32_t next;
        __builtin_memcpy(&next, e, 4);
        list.push_back(Entry{e[4], e + 5});
        at = next;
      }
      f(std::string_view(key), list);
    }
  }

 private:
  struct Word {
    int32_t first = -1, last = -1;  // offsets of entries in the arena
  };
  void Alloc(int32_t size);

  int32_t pages_;
  int32_t page_ = 1;  // bump pointer: page and bytes used on it
  int32_t used_ = 0;
  int32_t references_ = 0;
  std::map<std::string, Word, std::less<>> words_;
  std::vector<uint8_t> arena_;  // entries: int32 next, count, nibble bytes
};

}  // namespace kelm
