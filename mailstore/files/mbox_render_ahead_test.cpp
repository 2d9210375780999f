/*
 * Runs a listing and three opens against the render-ahead object under several worker count
 * settings, and checks whether work left the calling thread. The reader it is given counts calls
 * made on other threads, so that count and the result of the third open must agree. Environment
 * and registry outlive a case, so each case sets or removes all three sources before it builds the
 * object.
 */
#include "mailstore/files/mbox_render_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/fs/drive_map.h"
#include "platform/registry/registry.h"
#include "platform/registry/worker_count.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

// Written before the first object under test is built and only read by the reader, so it needs no
// atomic.
std::thread::id g_caller;
std::atomic<int> g_read_apart{0};

std::string Bytes(int64_t position) { return "Subject: tide " + std::to_string(position) + "\n\nword\n"; }

bool CountingRead(TMboxFile&, bool, int64_t position, std::string* bytes, int32_t* date) {
  if (std::this_thread::get_id() != g_caller) ++g_read_apart;
  *bytes = Bytes(position);
  *date = 0;
  return true;
}

// A null text deletes the value, so a case does not inherit the one before it. A failed ASSERT
// leaves only this helper; the test body goes on.
void SetThreads(plat::RegRoot root, const char* text) {
  plat::RegKey key;
  ASSERT_EQ(key.Create(root, plat::kWorkerCountKey, plat::kRegAllAccess), plat::kRegOk);
  if (text) key.WriteString(plat::kWorkerCountValue, text);
  else key.DeleteValue(plat::kWorkerCountValue);
}

// The rendering ahead follows the worker count the engine reads with: the
// environment, then the user's "Threads", then the machine's; 1 renders
// nothing apart.
TEST(MboxRenderAhead, AWorkerCountOfOneRendersNothingApart) {
  const std::string box = kelm::test::MakeTempDir("ahead") + "/Inbox";
  kelm::test::WriteFile(box, "From a Thu Jan  5 10:20:30 2006\n" + Bytes(0));
  const std::string file = plat::NativeToWin(box).value_or(box);
  // The first usable count decides: "4" in the environment outranks a "1" in both registry places,
  // while "x" is passed over and the user's "1" applies.
  const struct {
    const char* env;
    const char* user;
    const char* machine;
    bool apart;
  } cases[] = {
      {nullptr, nullptr, nullptr, true}, {nullptr, "1", nullptr, false}, {nullptr, nullptr, "1", false},
      {nullptr, "4", "1", true},         {"1", nullptr, nullptr, false}, {"4", "1", "1", true},
      {"x", "1", nullptr, false},
  };
  g_caller = std::this_thread::get_id();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "-") + "/" + (c.user ? c.user : "-") + "/" + (c.machine ? c.machine : "-"));
    if (c.env) setenv(plat::kWorkerCountEnv, c.env, 1);
    else unsetenv(plat::kWorkerCountEnv);
    SetThreads(plat::RegRoot::kCurrentUser, c.user);
    SetThreads(plat::RegRoot::kLocalMachine, c.machine);
    g_read_apart = 0;
    TMboxRenderAhead ahead(&CountingRead);
    ahead.Listing_Starts("Inbox");
    for (int64_t p = 0; p < 10; ++p) ahead.Listed("Inbox", p);
    TMboxRendered out;
    // Opens in turn: after the second, the next ones are asked for.
    for (int64_t p = 0; p < 2; ++p) EXPECT_FALSE(ahead.Take(file, "Inbox", false, p, Bytes(p), false, &out));
    EXPECT_EQ(ahead.Take(file, "Inbox", false, 2, Bytes(2), false, &out), c.apart);
    if (c.apart) {
      EXPECT_NE(out.text.find("word"), std::string::npos);
    }
    ahead.Stop();
    EXPECT_EQ(g_read_apart > 0, c.apart);
  }
  unsetenv(plat::kWorkerCountEnv);
}

}  // namespace
}  // namespace kelm::mail
