#include "mailstore/files/render_ahead.h"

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

std::thread::id g_caller;
std::atomic<int> g_read_apart{0};

std::string Bytes(uint64_t position) { return "Subject: tide " + std::to_string(position) + "\n\nword\n"; }

// Items whose bytes follow from their position; counts what it reads off the
// caller's thread.
class CountingSource final : public TRenderAhead::Source {
 public:
  bool Render(const TAheadItem& item, std::string* bytes, TMboxRendered* out) override {
    if (std::this_thread::get_id() != g_caller) ++g_read_apart;
    if (item.position == kMissing) return false;
    *bytes = Bytes(item.position);
    *out = MboxRenderMessage(*bytes, false);
    return true;
  }
  static constexpr uint64_t kMissing = 7;
};

TRenderAhead::MakeSource Counting() {
  return [] { return std::make_unique<CountingSource>(); };
}

TAheadItem Item(uint64_t position, uint32_t flags = 0) { return {"C:\\mail\\Inbox", position, flags}; }

void SetThreads(plat::RegRoot root, const char* text) {
  plat::RegKey key;
  ASSERT_EQ(key.Create(root, plat::kWorkerCountKey, plat::kRegAllAccess), plat::kRegOk);
  if (text) key.WriteString(plat::kWorkerCountValue, text);
  else key.DeleteValue(plat::kWorkerCountValue);
}

// The rendering ahead follows the worker count the engine reads with: the
// environment, then the user's "Threads", then the machine's; 1 renders
// nothing apart.
TEST(RenderAhead, AWorkerCountOfOneRendersNothingApart) {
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
    TRenderAhead ahead(Counting());
    ahead.Listing_Starts();
    for (uint64_t p = 0; p < 10; ++p) ahead.Listed(Item(p));
    TMboxRendered out;
    // Opens in turn: after the second, the next ones are asked for.
    for (uint64_t p = 0; p < 2; ++p) EXPECT_FALSE(ahead.Take(Item(p), Bytes(p), &out));
    EXPECT_EQ(ahead.Take(Item(2), Bytes(2), &out), c.apart);
    if (c.apart) {
      EXPECT_NE(out.text.find("word"), std::string::npos);
    }
    ahead.Stop();
    EXPECT_EQ(g_read_apart > 0, c.apart);
  }
  unsetenv(plat::kWorkerCountEnv);
  SetThreads(plat::RegRoot::kCurrentUser, nullptr);
  SetThreads(plat::RegRoot::kLocalMachine, nullptr);
}

// A rendering made ahead is given only to an open of the same item that read
// the same bytes; opens out of turn ask for nothing.
TEST(RenderAhead, AnOpenTakesOnlyTheRenderingOfWhatItRead) {
  // The environment's count comes before the settings the test above leaves.
  setenv(plat::kWorkerCountEnv, "4", 1);
  g_caller = std::this_thread::get_id();
  const struct {
    const char* what;
    TAheadItem item;
    std::string bytes;
    bool taken;
  } cases[] = {
      {"the next item", Item(2), Bytes(2), true},
      {"its bytes changed since", Item(2), Bytes(2) + "more\n", false},
      {"another flag", Item(2, 1), Bytes(2), false},
      {"another file", {"C:\\mail\\Other", 2, 0}, Bytes(2), false},
      {"an item the source could not read", Item(CountingSource::kMissing), Bytes(CountingSource::kMissing), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRenderAhead ahead(Counting());
    ahead.Listing_Starts();
    for (uint64_t p = 0; p < 10; ++p) ahead.Listed(Item(p));
    TMboxRendered out;
    EXPECT_FALSE(ahead.Take(Item(0), Bytes(0), &out));
    EXPECT_FALSE(ahead.Take(Item(1), Bytes(1), &out));
    // Items 2 to 7 are asked for now; an item out of turn waits for its own.
    if (c.item.position == CountingSource::kMissing) {
      for (uint64_t p = 2; p < CountingSource::kMissing; ++p) EXPECT_TRUE(ahead.Take(Item(p), Bytes(p), &out));
    }
    EXPECT_EQ(ahead.Take(c.item, c.bytes, &out), c.taken);
    if (c.taken) {
      EXPECT_EQ(out.text, MboxRenderMessage(c.bytes, false).text);
    }
  }
  // Out of turn: an open of the fifth item first renders nothing ahead.
  g_read_apart = 0;
  TRenderAhead ahead(Counting());
  ahead.Listing_Starts();
  for (uint64_t p = 0; p < 10; ++p) ahead.Listed(Item(p));
  TMboxRendered out;
  EXPECT_FALSE(ahead.Take(Item(5), Bytes(5), &out));
  EXPECT_FALSE(ahead.Take(Item(3), Bytes(3), &out));
  ahead.Stop();
  EXPECT_EQ(g_read_apart, 0);
  unsetenv(plat::kWorkerCountEnv);
}

// The parts of an item opened before it take the parse of its rendering
// ahead, which stays for the item's own open.
TEST(RenderAhead, APartOpenedFirstSharesTheParseMadeAhead) {
  setenv(plat::kWorkerCountEnv, "4", 1);
  g_caller = std::this_thread::get_id();
  TRenderAhead ahead(Counting());
  ahead.Listing_Starts();
  for (uint64_t p = 0; p < 10; ++p) ahead.Listed(Item(p));
  TMboxRendered out;
  EXPECT_FALSE(ahead.Take(Item(0), Bytes(0), &out));
  EXPECT_FALSE(ahead.Take(Item(1), Bytes(1), &out));
  EXPECT_EQ(ahead.Parse_Of(Item(2), Bytes(2) + "changed\n"), nullptr);
  EXPECT_EQ(ahead.Parse_Of(Item(9), Bytes(9)), nullptr);  // not asked for yet
  const std::shared_ptr<const MailMessage> parsed = ahead.Parse_Of(Item(2), Bytes(2));
  ASSERT_NE(parsed, nullptr);
  ASSERT_TRUE(ahead.Take(Item(2), Bytes(2), &out));
  EXPECT_EQ(out.message, parsed);
  // Passed in its turn asks for the next ones as an open does, and leaves
  // its own rendering.
  ahead.Passed(Item(3));
  EXPECT_NE(ahead.Parse_Of(Item(3), Bytes(3)), nullptr);
  EXPECT_NE(ahead.Parse_Of(Item(9), Bytes(9)), nullptr);
  unsetenv(plat::kWorkerCountEnv);
}

}  // namespace
}  // namespace kelm::mail
