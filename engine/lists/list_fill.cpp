/*
 * Begin picks the destination and one pair of counters per ping run, Put copies pieces there and
 * adds to the counters, and Finish moves the header forward run by run. The count stays as it was
 * until Finish, so data already copied is not yet part of the list.
 */
#include "engine/lists/list_fill.h"

#include <algorithm>
#include <atomic>

#include "engine/core/error.h"

namespace kelm {

namespace {

// The most references that go in after the list's own without growing its
// pages, meeting the curfew or the count's ceiling.
int64_t FillRoom(const TRlist& list) {
  if (Rlist_Is_Freed(list) || list.page_block == 0) return 0;
  int64_t room = std::min<int64_t>(int64_t{kRlistMaxRefs} - list.count,
                                   int64_t{list.capacity} * kRlistRefsPerPage - list.count);
  const int32_t curfew = Rlist_Curfew();
  if (curfew > 0) room = std::min<int64_t>(room, int64_t{curfew} - list.count);
  // A count already past the curfew makes the difference negative: 300 references under a curfew
  // of 200 give -100, which counts as no room.
  return std::max<int64_t>(room, 0);
}

}  // namespace

TReference* RlistFill::Room(int64_t expected, int64_t& room) {
  room = 0;
  const int64_t fits = FillRoom(list_);
  if (expected <= 0 || fits < expected) return nullptr;
  // The same page step and address as in Begin, so references written here already lie where Put
  // will place them.
  Rlist_Page_For_Append(list_, list_.count + 1);
  room = fits;
  return Rlist_Data(list_) + list_.count;
}

bool RlistFill::Begin(int64_t n) {
  TRlist& list = list_;
  if (n <= 0 || FillRoom(list) < n) return false;
  // Where the first append would take its page (within the pages there).
  Rlist_Page_For_Append(list, list.count + 1);
  to_ = Rlist_Data(list) + list.count;
  tail_ = TReference{list.last_document, list.last_paragraph, list.last_word};
  start_ = list.count;
  n_ = n;
  // Rounds up: were a run 256 long, n = 256 would give 1 run and n = 257 would give 2.
  const size_t runs = static_cast<size_t>((n - 1) / kRlistPingSteps + 1);
  documents_.assign(runs, 0);
  hits_.assign(runs, 0);
  return true;
}

void RlistFill::Put(int64_t at, const TReference* refs, int32_t n, int32_t add, const TReference* before) {
  TReference prev = before ? *before : tail_;
  while (n > 0) {
    const int64_t run = at / kRlistPingSteps;
    const int32_t take = static_cast<int32_t>(std::min<int64_t>(n, (run + 1) * kRlistPingSteps - at));
    int32_t documents = 0, hits = 0;
    Rlist_Copy_Counted(to_ + at, refs, take, add, prev, documents, hits);
    // Pieces on different threads can share a run, hence the atomic add; relaxed order is enough
    // for plain sums.
    std::atomic_ref<int32_t>(documents_[static_cast<size_t>(run)]).fetch_add(documents, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(hits_[static_cast<size_t>(run)]).fetch_add(hits, std::memory_order_relaxed);
    // Read from the destination, since the document there already includes `add`.
    prev = to_[at + take - 1];
    at += take;
    refs += take;
    n -= take;
  }
}

void RlistFill::Finish() {
  TRlist& list = list_;
  int32_t documents = list.documents, hits = list.hits;
  for (size_t run = 0; run < documents_.size(); ++run) {
    const int64_t end = std::min<int64_t>(n_, static_cast<int64_t>(run + 1) * kRlistPingSteps);
    documents += documents_[run];
    hits += hits_[run];
    const TReference& last = to_[end - 1];
    list.count = static_cast<int32_t>(start_ + end);
    list.documents = documents;
    list.hits = hits;
    list.last_document = last.document;
    list.last_paragraph = last.paragraph;
    list.last_word = last.word;
    // A short last run does not ping.
    if (end % kRlistPingSteps == 0) Rlist_Busy_Ping();
    if (Err_Flag()) return;
  }
}

}  // namespace kelm
