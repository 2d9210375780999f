// The links this open wrote into free spaces of .IXB, kept until the space is
// taken again. A block that shrinks or grows leaves its space for its class's
// list and the next block of that class takes it back at once, so without the
// memo nearly every write of a changed block reads 6 bytes it wrote a moment
// ago. Only the open that alone writes .IXB keeps one; it is bounded, and a
// link it does not hold is read from the file.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace kelm {

class FreeSpaceMemo {
 public:
  static constexpr size_t kMaxLinks = 1 << 16;

  void Wrote(int64_t address, int32_t next) {
    if (links_.size() < kMaxLinks) {
      links_[address] = next;
    } else if (auto it = links_.find(address); it != links_.end()) {
      it->second = next;
    }
  }
  // The link at address, forgotten as the space leaves its list.
  bool Take(int64_t address, int32_t& next) {
    auto it = links_.find(address);
    if (it == links_.end()) return false;
    next = it->second;
    links_.erase(it);
    return true;
  }
  void Forget(int64_t address) { links_.erase(address); }
  void Clear() { links_.clear(); }

 private:
  std::unordered_map<int64_t, int32_t> links_;
};

}  // namespace kelm
