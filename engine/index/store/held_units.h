// The units of an index file that the rollback journal holds back until its
// next sync (rollback_journal.h): each one's new bytes, and its original while
// that is not yet in the journal. Internal to the journal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/index/store/journal_layout.h"

namespace kelm {

// The held units in slots found by unit number (a few hundred thousand units
// in a large update: no allocation per unit).
class HeldUnits {
 public:
  bool empty() const { return units_.empty(); }
  size_t size() const { return units_.size(); }
  // The slot of unit u, or -1.
  int32_t Find(int64_t u) const {
    if (units_.empty() || !Marked(u)) return -1;
    for (size_t i = Hash(u);; i = (i + 1) & (table_.size() - 1)) {
      const int32_t slot = table_[i];
      if (slot < 0) return -1;
      if (units_[static_cast<size_t>(slot)] == u) return slot;
    }
  }
  // Holds unit u (not held yet): n bytes from `current`, and its original
  // from `original` unless that is journaled already (nullptr). Returns its
  // slot.
  int32_t Add(int64_t u, const uint8_t* current, const uint8_t* original, int n) {
    const auto slot = static_cast<int32_t>(units_.size());
    if ((units_.size() + 1) * 2 > table_.size()) Rehash(std::max<size_t>(1024, table_.size() * 2));
    if (units_.size() == capacity_) Grow();
    units_.push_back(u);
    lengths_.push_back(static_cast<int16_t>(n));
    originals_.push_back(original != nullptr);
    std::memcpy(Current(slot), current, static_cast<size_t>(n));
    if (original) std::memcpy(Original(slot), original, static_cast<size_t>(n));
    Place(slot);
    Mark(u, true);
    return slot;
  }
  // Slots one after another hold their units' bytes one after another.
  uint8_t* Current(int32_t slot) { return current_.get() + size_t(slot) * kJnlSaveUnit; }
  const uint8_t* Current(int32_t slot) const { return current_.get() + size_t(slot) * kJnlSaveUnit; }
  uint8_t* Original(int32_t slot) { return original_.get() + size_t(slot) * kJnlSaveUnit; }
  const uint8_t* Original(int32_t slot) const { return original_.get() + size_t(slot) * kJnlSaveUnit; }
  bool Has_Original(int32_t slot) const { return originals_[static_cast<size_t>(slot)]; }
  int Length(int32_t slot) const { return lengths_[static_cast<size_t>(slot)]; }
  int64_t Unit(int32_t slot) const { return units_[static_cast<size_t>(slot)]; }
  // Whether any unit of first..last is held.
  bool Any(int64_t first, int64_t last) const {
    for (int64_t u = first; u <= last; ++u)
      if (Marked(u)) return true;
    return false;
  }
  // The slots in file order.
  std::vector<int32_t> In_Order() const {
    std::vector<int32_t> order;
    order.reserve(units_.size());
    if (units_.size() * 8 >= marks_.size()) {
      // Dense enough to read the marks in file order rather than sort.
      for (size_t w = 0; w < marks_.size(); ++w)
        for (uint64_t bits = marks_[w]; bits; bits &= bits - 1)
          order.push_back(Find(static_cast<int64_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)))));
      return order;
    }
    std::vector<std::pair<int64_t, int32_t>> keyed(units_.size());
    for (size_t i = 0; i < keyed.size(); ++i) keyed[i] = {units_[i], static_cast<int32_t>(i)};
    std::sort(keyed.begin(), keyed.end());
    for (const auto& k : keyed) order.push_back(k.second);
    return order;
  }
  void Clear() {
    for (const int64_t u : units_) Mark(u, false);
    units_.clear();
    lengths_.clear();
    originals_.clear();
    std::fill(table_.begin(), table_.end(), -1);
  }

 private:
  // The top bits of a multiplicative hash: the table's size is a power of two.
  size_t Hash(int64_t u) const {
    return static_cast<size_t>((static_cast<uint64_t>(u) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  bool Marked(int64_t u) const {
    const auto w = static_cast<size_t>(u >> 6);
    return w < marks_.size() && ((marks_[w] >> (u & 63)) & 1);
  }
  void Mark(int64_t u, bool on) {
    const auto w = static_cast<size_t>(u >> 6);
    if (w >= marks_.size()) {
      if (!on) return;
      marks_.resize(w + 1 + marks_.size() / 2, 0);
    }
    if (on) marks_[w] |= uint64_t{1} << (u & 63);
    else marks_[w] &= ~(uint64_t{1} << (u & 63));
  }
  // Slots' bytes are not cleared: a slot is filled as it is made.
  void Grow() {
    const size_t capacity = std::max<size_t>(1024, capacity_ * 2);
    for (std::unique_ptr<uint8_t[]>* bytes : {&current_, &original_}) {
      std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity * kJnlSaveUnit]);
      if (capacity_ > 0) std::memcpy(grown.get(), bytes->get(), units_.size() * kJnlSaveUnit);
      *bytes = std::move(grown);
    }
    capacity_ = capacity;
  }
  void Rehash(size_t capacity) {
    table_.assign(capacity, -1);
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (size_t slot = 0; slot < units_.size(); ++slot) Place(static_cast<int32_t>(slot));
  }
  // Puts the slot in the first free place of the table from its unit's hash.
  void Place(int32_t slot) {
    size_t i = Hash(units_[static_cast<size_t>(slot)]);
    while (table_[i] >= 0) i = (i + 1) & (table_.size() - 1);
    table_[i] = slot;
  }

  std::vector<int64_t> units_;
  std::vector<int16_t> lengths_;
  std::vector<bool> originals_;
  std::unique_ptr<uint8_t[]> current_, original_;  // per slot, kJnlSaveUnit bytes each
  size_t capacity_ = 0;                            // slots they have room for
  std::vector<int32_t> table_;    // open addressing: slot or -1
  int shift_ = 64;
  std::vector<uint64_t> marks_;   // a bit per unit of the file: held
};

}  // namespace kelm
