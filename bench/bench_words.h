// Seeded message text for the mail-store benchmarks: Zipf-like words over a
// small vocabulary (low indexes far more often), a line end every 12 words.
#pragma once

#include <cmath>
#include <random>
#include <string>

namespace kelm::bench {

inline std::string Words(std::mt19937& rng, size_t n) {
  static const char* kWords[] = {"harbour", "survey", "quokka", "the", "and", "of", "meeting", "budget", "report",
                                 "sailing", "wombat", "tide", "north", "ledger", "invoice", "draft", "minutes"};
  constexpr size_t kCount = sizeof kWords / sizeof *kWords;
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(std::pow(rng() / double(rng.max()), 3) * kCount);
    s += kWords[k % kCount];
    s += (i % 12 == 11) ? "\r\n" : " ";
  }
  return s;
}

}  // namespace kelm::bench
