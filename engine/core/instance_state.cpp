/*
 * Backs State<T>(): hands out the slot number by which every StateSet finds a given struct,
 * deep-copies sets, and holds the pointers that choose the current one.
 */
#include "engine/core/instance_state.h"

namespace kelm {

namespace state_detail {
size_t NextTypeIndex() {
  static std::atomic<size_t> next{0};
  return next++;
}
}  // namespace state_detail

StateSet::StateSet(const StateSet& other) { *this = other; }

StateSet& StateSet::operator=(const StateSet& other) {
  if (this == &other) return *this;
  // Built aside and moved in last, so a Clone that throws leaves this set unchanged. Slots empty
  // in the source stay null, and Get fills them with defaults on first use.
  std::vector<std::unique_ptr<state_detail::HolderBase>> copy(other.holders_.size());
  for (size_t i = 0; i < copy.size(); ++i)
    if (other.holders_[i]) copy[i] = other.holders_[i]->Clone();
  holders_ = std::move(copy);
  return *this;
}

namespace state_detail {

StateSet* g_current = nullptr;
constinit thread_local StateSet* t_thread_set [[gnu::tls_model("initial-exec")]] = nullptr;

StateSet& LiveSet() {
  // The live load-time set serves until the instance model installs another.
  static StateSet live;
  return live;
}

}  // namespace state_detail

void SetCurrentStateSet(StateSet* set) { state_detail::g_current = set; }

}  // namespace kelm
