#include "engine/index/reference_pool.h"

#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/index/nibble_number.h"

namespace kelm {

ReferencePool::ReferencePool(int32_t pages) : pages_(pages < 1 ? 1 : pages) {
  arena_.reserve(static_cast<size_t>(Pool_Bytes()));
}

void ReferencePool::Clear() {
  words_.clear();
  arena_.clear();
  page_ = 1;
  used_ = 0;
  references_ = 0;
}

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

void ReferencePool::Add_Occurrence(std::string_view key, int32_t document, uint16_t paragraph,
                                   uint16_t word) {
  if (key.size() > kPoolMaxKeyLength) key = key.substr(0, kPoolMaxKeyLength);
  auto it = words_.find(key);
  if (it == words_.end()) {
    Alloc(18 + static_cast<int32_t>(key.size()));
    it = words_.emplace(std::string(key), Word{}).first;
  }
  uint8_t scratch[kPoolEntryMaxNibbles / 2 + 6] = {};
  int32_t n = 0;
  Nib_Write_Number(scratch, n, word);
  Nib_Write_Number(scratch, n, paragraph);
  if (n + Nib_Length(static_cast<uint32_t>(document)) > kPoolEntryMaxNibbles) Err_Internal("HwIndex-03");
  Nib_Write_Number(scratch, n, static_cast<uint32_t>(document));
  const int32_t bytes = (n + 1) / 2;
  Alloc(bytes + 5);
  const int32_t at = static_cast<int32_t>(arena_.size());
  arena_.resize(arena_.size() + 5 + static_cast<size_t>(bytes));
  uint8_t* e = arena_.data() + at;
  const int32_t none = -1;
  std::memcpy(e, &none, 4);
  e[4] = static_cast<uint8_t>(n);
  std::memcpy(e + 5, scratch, static_cast<size_t>(bytes));
  Word& w = it->second;
  if (w.last >= 0)
    std::memcpy(arena_.data() + w.last, &at, 4);
  else
    w.first = at;
  w.last = at;
  ++references_;
}

}  // namespace kelm
