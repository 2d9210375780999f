// Tries work that an old C parser does on outside input in a helper process
// first: a crash or a stall there costs the item being tried, not the
// program. The helper is forked, runs setup once, then visits the items in
// order and reports the start and end of each through a pipe; when it dies
// or stalls, the item it was in is marked bad and a new helper goes on after
// it.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace kelm::plat::mapi {

struct TrialResult {
  bool setup_ok = false;       // setup returned true in the helper (and did not crash)
  std::set<uint64_t> bad;      // items whose visit crashed or stalled
};

// stall_ms: the longest wait for the helper's next report.
TrialResult TrialInHelper(const std::vector<uint64_t>& items, const std::function<bool()>& setup,
                          const std::function<void(uint64_t)>& visit, int stall_ms);

}  // namespace kelm::plat::mapi
