#include "platform/mapi/helper_trial.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace kelm::plat::mapi {
namespace {

TEST(HelperTrial, CrashesAndStallsCostOnlyTheirItem) {
  std::vector<uint64_t> items;
  for (uint64_t i = 1; i <= 8; ++i) items.push_back(i * 10);
  const TrialResult r = TrialInHelper(
      items, [] { return true; },
      [](uint64_t item) {
        if (item == 30) raise(SIGSEGV);
        if (item == 50) {
          for (;;) pause();  // never reports again
        }
        if (item == 80) _exit(3);
      },
      300);
  EXPECT_TRUE(r.setup_ok);
  EXPECT_EQ(r.bad, (std::set<uint64_t>{30, 50, 80}));
}

TEST(HelperTrial, AFailedSetupReadsNothing) {
  const TrialResult r = TrialInHelper({1, 2}, [] { return false; }, [](uint64_t) {}, 300);
  EXPECT_FALSE(r.setup_ok);
  const TrialResult crash = TrialInHelper(
      {1, 2},
      [] {
        abort();
        return true;
      },
      [](uint64_t) {}, 300);
  EXPECT_FALSE(crash.setup_ok);
}

TEST(HelperTrial, AnItemThatAlwaysKillsTheHelperStillEnds) {
  std::vector<uint64_t> items(200);
  for (size_t i = 0; i < items.size(); ++i) items[i] = i;
  const TrialResult r = TrialInHelper(items, [] { return true; }, [](uint64_t) { _exit(1); }, 300);
  EXPECT_TRUE(r.setup_ok);
  EXPECT_EQ(r.bad.size(), items.size());  // after 64 helpers the rest counts as bad
}

}  // namespace
}  // namespace kelm::plat::mapi
