// A trial's work that fails on purpose, for the helper trial's tests: in the
// tests' own process (forked helpers) and in the stand-in helper program
// trial_standin alike. Its arguments say what fails: "setup=refuse",
// "setup=abort", "<item>=segv", "<item>=stall", "<item>=exit", "any=exit".
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/mapi/helper_trial.h"

namespace kelm::plat::mapi::test {

constexpr char kFaultyTrial[] = "faults";

inline void Fail(const std::string& how) {
  if (how == "segv") raise(SIGSEGV);
  if (how == "abort") abort();
  if (how == "exit") _exit(3);
  if (how == "stall")
    for (;;) pause();  // never reports again
}

inline TrialWork FaultyTrialWork(const std::vector<std::string>& args) {
  std::map<std::string, std::string> fails;
  for (const std::string& a : args) {
    const size_t eq = a.find('=');
    if (eq != std::string::npos) fails[a.substr(0, eq)] = a.substr(eq + 1);
  }
  TrialWork work;
  work.kind = kFaultyTrial;
  work.args = args;
  work.setup = [fails] {
    const auto it = fails.find("setup");
    if (it != fails.end()) Fail(it->second);
    return it == fails.end();
  };
  work.visit = [fails](uint64_t item) {
    for (const std::string& key : {std::string("any"), std::to_string(item)}) {
      const auto it = fails.find(key);
      if (it != fails.end()) Fail(it->second);
    }
  };
  return work;
}

}  // namespace kelm::plat::mapi::test
