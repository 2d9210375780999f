// A flag that is set for a scope: cleared when the scope ends, also by an
// exception (a run or a dialog that must not be entered twice).
#pragma once

namespace kelm {

class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = false; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace kelm
