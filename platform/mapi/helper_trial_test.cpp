#include "platform/mapi/helper_trial.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "platform/mapi/mapi.h"
#include "platform/test_support/faulty_trial.h"
#include "tests/support/pst_writer.h"
#include "tests/support/test_env.h"

namespace kelm::plat::mapi {
namespace {

// Every way a helper fails, each through the helper program (a stand-in
// whose work fails on purpose) and through forks where no program runs.
TEST(HelperTrial, FailuresCostOnlyTheirItemWithOrWithoutTheProgram) {
  struct Helper {
    const char* what;
    std::string program;
    bool runs;  // the program does the work; otherwise forks do
    int stall_ms;
  };
  const Helper helpers[] = {
      // The bounds leave room for a loaded machine: a sanitized program's
      // start alone has taken over two seconds there, and each case's one
      // stall costs its bound once. A fork that has not said its setup is
      // done within the bound counts as a failed setup, which a machine
      // under a load of forty once made of a fork's first steps.
      {"the program", ::kelm::test::BinaryDir() + "/trial_standin", true, 4000},
      {"no program", "", false, 2000},
      {"a program that is not there", ::kelm::test::BinaryDir() + "/no-such-trial", false, 2000},
      {"a program that does not run as one", "/bin/false", false, 2000},
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    uint64_t items;  // 10, 20, ...
    bool setup_ok;
    std::set<uint64_t> bad;  // empty with setup_ok and all_bad: every item
    bool all_bad = false;
  };
  const Case cases[] = {
      {"crashes and stalls", {"30=segv", "50=stall", "80=exit"}, 8, true, {30, 50, 80}},
      {"a refused setup", {"setup=refuse"}, 2, false, {}},
      {"a crashed setup", {"setup=abort"}, 2, false, {}},
      // After 64 helpers the rest counts as bad.
      {"an item that always kills the helper", {"any=exit"}, 200, true, {}, true},
  };
  for (const Helper& h : helpers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(h.what) + ": " + c.what);
      std::vector<uint64_t> items;
      for (uint64_t i = 1; i <= c.items; ++i) items.push_back(i * 10);
      TrialWork work = test::FaultyTrialWork(c.args);
      // Where the program is to do the work, this process's own would
      // read nothing.
      if (h.runs) work.setup = [] { return false; };
      const TrialResult r = TrialInProgram(h.program, work, items, h.stall_ms);
      EXPECT_EQ(r.setup_ok, c.setup_ok);
      if (c.all_bad)
        EXPECT_EQ(r.bad.size(), items.size());
      else
        EXPECT_EQ(r.bad, c.bad);
    }
  }
}

// A fork copies the locks of the other threads as they stand, held by
// threads that are not there: a forked helper whose work takes one waits
// until its time is up, and the work is taken for damaged. The helper
// program starts afresh and holds none of them.
TEST(HelperTrial, ALockHeldByAnotherThreadDoesNotReachTheHelper) {
  const std::string path = ::kelm::test::MakeTempDir("trial") + "/store.pst";
  ASSERT_TRUE(::kelm::test::pst::WritePstFile(::kelm::test::pst::Store(), path));
  std::mutex lock;
  std::promise<void> held, release;
  std::thread holder([&] {
    std::lock_guard<std::mutex> l(lock);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  TrialWork work = StoreTrialWork(path);
  work.setup = [&lock, setup = work.setup] {
    std::lock_guard<std::mutex> l(lock);
    return setup();
  };
  work.visit = [&lock, visit = work.visit](uint64_t nid) {
    std::lock_guard<std::mutex> l(lock);
    visit(nid);
  };
  const TrialResult r =
      TrialInHelper(work, {::kelm::test::pst::kRootFolderNid, ::kelm::test::pst::kTopOfFoldersNid}, 10000);
  release.set_value();
  holder.join();
  EXPECT_TRUE(r.setup_ok);
  EXPECT_TRUE(r.bad.empty());
}

}  // namespace
}  // namespace kelm::plat::mapi
