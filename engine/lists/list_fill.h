// A stretch of references of known length appended to a list by several
// threads at once: each thread copies its part to its place and counts it;
// the caller's thread then counts the parts into the header, a ping's run at a
// time, so that every ping, the list as a ping finds it and the stop after an
// interrupt are those of appends one at a time with a ping every
// kRlistPingSteps references.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/lists/reference_list.h"

namespace kelm {

class RlistFill {
 public:
  explicit RlistFill(TRlist& list) : list_(list) {}
  RlistFill(const RlistFill&) = delete;
  RlistFill& operator=(const RlistFill&) = delete;

  // On the caller's thread: room for n references after the list's own. False
  // (nothing changed) where appends would grow the list's pages, meet the
  // curfew or the count's ceiling: those go one run at a time.
  bool Begin(int64_t n);
  // On the caller's thread, before Begin: where the stretch's references may
  // be written before they are Put (Put then takes them where they lie), room
  // for `room` of them, at least `expected`; nullptr where Begin(expected)
  // would refuse. Begin(n) takes any n from 1 to `room`.
  TReference* Room(int64_t expected, int64_t& room);
  // From any thread, once each reference of the stretch: refs[0..n) with
  // `add` added to their documents become references at..at+n-1 of the
  // stretch; `before` is the reference before them in it (nullptr: the first
  // come after the list's own). refs may be where they go.
  void Put(int64_t at, const TReference* refs, int32_t n, int32_t add, const TReference* before);
  // On the caller's thread, after every Put: counts the stretch in, pinging
  // after every kRlistPingSteps, and stops after the ping that raised the
  // error flag.
  void Finish();

 private:
  TRlist& list_;
  TReference* to_ = nullptr;
  TReference tail_{};  // the list's last reference before the stretch
  int32_t start_ = 0;
  int64_t n_ = 0;
  std::vector<int32_t> documents_, hits_;  // by ping run, added atomically
};

}  // namespace kelm
