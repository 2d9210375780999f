/*
 * Merges descending runs by keeping each one's current key in a heads array that the tournament
 * compares by index; each round appends the winner, advances its run and replays that run's path.
 */
#include "engine/lists/list_union.h"

#include <cstdint>

#include "engine/lists/merge_tournament.h"

namespace kelm {

void Rlist_Union_Runs(const TReference* refs, const std::vector<std::pair<size_t, size_t>>& runs, bool dedupe,
                      TRlist& m, RlistPacer& pace) {
  // The runs' current heads; a run past its end is out of the play.
  struct Head {
    int64_t key;
    size_t at, end;
  };
  std::vector<Head> heads;
  heads.reserve(runs.size());
  for (const auto& [b, e] : runs)
    if (b < e) heads.push_back({Ref_Key(refs[b]), b, e});
  if (heads.empty()) return;
  // The highest reference first.
  auto first = [&heads](int32_t a, int32_t b) {
    const Head& x = heads[static_cast<size_t>(a)];
    const Head& y = heads[static_cast<size_t>(b)];
    const bool x_live = x.at < x.end, y_live = y.at < y.end;
    // An ended run keeps its last key, so this must be decided before keys are compared.
    if (!x_live || !y_live) return x_live;
    return x.key != y.key ? x.key > y.key : a < b;
  };
  MergeTournament<decltype(first)> play(static_cast<int32_t>(heads.size()), first);
  play.Build();
  size_t live = heads.size();
  // Below the key of any document numbered 1 or more, so the first reference never counts as a
  // repeat.
  int64_t last = -1;
  for (;;) {
    const int32_t w = play.Winner();
    Head& top = heads[static_cast<size_t>(w)];
    if (top.at >= top.end) break;
    if (!(dedupe && top.key == last)) {
      if (!Rlist_Append(m, refs[top.at])) break;
    }
    last = top.key;
    if (++top.at < top.end) {
      top.key = Ref_Key(refs[top.at]);
    } else if (--live == 0) {
      break;
    }
    // Needed for a run that just ended too: it now loses to every live one.
    play.Replay(w);
    if (pace.Stop()) break;
  }
}

}  // namespace kelm
