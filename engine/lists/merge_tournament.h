// The k-way merges' tournament (a tree of losers) over k runs: the winner is
// the run whose current item comes first; once the winner's run has moved on
// to its next item, only the path from its leaf to the root is played again,
// one comparison a level (a heap takes two).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelm {

// First(a, b): run a's current item comes before run b's (a run that has
// ended comes after every other; ties go one way for good).
template <class First>
class MergeTournament {
 public:
  MergeTournament(int32_t runs, First first)
      : k_(runs), first_(std::move(first)), tree_(static_cast<size_t>(std::max(runs, 1)), -1) {}
  void Build() {
    if (k_ > 0) tree_[0] = Play(1);
  }
  // The run whose item comes first (perhaps one that has ended), -1 without runs.
  int32_t Winner() const { return tree_[0]; }
  // The winner's run has moved on.
  void Replay(int32_t run) {
    int32_t winner = run;
    for (int32_t node = (run + k_) / 2; node >= 1; node /= 2)
      if (first_(tree_[static_cast<size_t>(node)], winner)) std::swap(tree_[static_cast<size_t>(node)], winner);
    tree_[0] = winner;
  }

 private:
  // Nodes 1..k-1 hold the losers, nodes k..2k-1 are the runs' leaves.
  int32_t Play(int32_t node) {
    if (node >= k_) return node - k_;
    const int32_t a = Play(2 * node), b = Play(2 * node + 1);
    const bool b_wins = first_(b, a);
    tree_[static_cast<size_t>(node)] = b_wins ? a : b;
    return b_wins ? b : a;
  }

  int32_t k_;
  First first_;
  std::vector<int32_t> tree_;  // [0]: the winner
};

}  // namespace kelm
