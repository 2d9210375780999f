// A copy in memory of .IXA's address entries, kept by the one open that may
// write them (the update and exclusive modes deny other writers). Every block
// read needs its entry; without the copy that is a 6-byte transfer, with its
// lock probe, per block. Entries are loaded a page at a time and every entry
// written through the store is copied in, so the copy always equals the file.
// Readers of an index that an updater may change keep none.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/index/store/index_header.h"

namespace kelm {

class AddressMirror {
 public:
  static constexpr int32_t kPageEntries = 1024;
  static constexpr int64_t kPageBytes = int64_t{kPageEntries} * TBlockAddress::kSize;

  static int64_t PageOf(int32_t n) { return n / kPageEntries; }

  // Entry n, when its page is loaded and the file holds it.
  bool Get(int32_t n, TBlockAddress& entry) const;
  bool Loaded(int32_t n) const;
  // The file's bytes of entry n's page: `count` entries from the page's first.
  void Load(int32_t n, const uint8_t* raw, int32_t count);
  // After entry n was written to the file; a failed write forgets the page.
  void Written(int32_t n, const TBlockAddress& entry);
  void Forget(int32_t n);
  void Clear() { pages_.clear(); }

 private:
  struct Page {
    int32_t held = 0;  // entries from the page's first that the file holds
    TBlockAddress entry[kPageEntries];
  };
  std::vector<std::unique_ptr<Page>> pages_;
};

}  // namespace kelm
