// Per-instance engine state.
//
// Every module keeps the state that belongs to one use of the engine in a plain
// copyable struct of its own, declared in its own header, and reaches the
// current instance's copy with State<T>(). A StateSet holds one instance's worth
// of these structs; a struct is created (default-constructed, which gives its
// load-time values) the first time it is used in a set. Copying a set copies every
// struct it holds, which is how a new instance starts from the live load-time
// state. Switching instances switches the current-set pointer.
//
// Members that refer to resources (files, loaded modules) must be plain handles
// whose lifetime the owning module manages explicitly, because copies share them.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace kelm {

namespace state_detail {

struct HolderBase {
  virtual ~HolderBase() = default;
  virtual std::unique_ptr<HolderBase> Clone() const = 0;
};

template <class T>
struct Holder final : HolderBase {
  T value{};
  Holder() = default;
  explicit Holder(const T& v) : value(v) {}
  std::unique_ptr<HolderBase> Clone() const override { return std::make_unique<Holder<T>>(value); }
};

size_t NextTypeIndex();

template <class T>
size_t TypeIndex() {
  static const size_t index = NextTypeIndex();
  return index;
}

}  // namespace state_detail

class StateSet {
 public:
  StateSet() = default;
  StateSet(const StateSet& other);
  StateSet& operator=(const StateSet& other);
  StateSet(StateSet&&) noexcept = default;
  StateSet& operator=(StateSet&&) noexcept = default;

  // Reached for every token read and every reference merged: the creation
  // of a struct stays out of line, so the lookup needs no stack frame.
  template <class T>
  T& Get() {
    const size_t i = state_detail::TypeIndex<T>();
    if (i < holders_.size()) [[likely]] {
      if (state_detail::HolderBase* h = holders_[i].get()) [[likely]]
        return static_cast<state_detail::Holder<T>*>(h)->value;
    }
    return Create<T>(i);
  }

 private:
  template <class T>
  [[gnu::noinline, gnu::cold]] T& Create(size_t i) {
    if (i >= holders_.size()) holders_.resize(i + 1);
    auto& h = holders_[i];
    if (!h) h = std::make_unique<state_detail::Holder<T>>();
    return static_cast<state_detail::Holder<T>*>(h.get())->value;
  }

  std::vector<std::unique_ptr<state_detail::HolderBase>> holders_;
};

// The set of the current instance (the live load-time set when none is current).
namespace state_detail {
extern StateSet* g_current;  // installed by the instance model; nil: the live load-time set
// A worker thread's own set (a copy of its caller's), nil on every other
// thread. Initial-exec: one load from the thread block, no lookup call.
extern constinit thread_local StateSet* t_thread_set [[gnu::tls_model("initial-exec")]];
StateSet& LiveSet();
}  // namespace state_detail

// Inline: readers and merges reach their state for every byte and reference.
inline StateSet& CurrentStateSet() {
  if (StateSet* own = state_detail::t_thread_set) return *own;
  return state_detail::g_current ? *state_detail::g_current : state_detail::LiveSet();
}
void SetCurrentStateSet(StateSet* set);

// Makes `set` the state of the calling thread alone while the scope lasts:
// a worker that reads documents apart from its caller works in a copy of the
// caller's set, so nothing it changes is seen by another thread.
class ThreadStateScope {
 public:
  explicit ThreadStateScope(StateSet* set) : previous_(state_detail::t_thread_set) {
    state_detail::t_thread_set = set;
  }
  ~ThreadStateScope() { state_detail::t_thread_set = previous_; }
  ThreadStateScope(const ThreadStateScope&) = delete;
  ThreadStateScope& operator=(const ThreadStateScope&) = delete;

 private:
  StateSet* previous_;
};

template <class T>
T& State() {
  return CurrentStateSet().Get<T>();
}

}  // namespace kelm
