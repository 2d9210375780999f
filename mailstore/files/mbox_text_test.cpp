#include "mailstore/files/mbox_text.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kelm::mail {
namespace {

// A second g_mime_init returns before the first has finished, so threads
// that set GMime up on their first parse (the read-ahead's) raced to
// register its types and died of it. Seen in a process of its own (the
// death test's): nothing of this binary has parsed yet.
void First_Parses_On_Threads() {
  const bool ready = g_type_from_name("GMimeStreamMem") != 0;
  const std::string message =
      "Subject: =?utf-8?q?caf=C3=A9?= note\nContent-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: text/plain; charset=iso-8859-1\n\nword\n--b--\n";
  std::atomic<bool> go{false};
  std::atomic<int> read{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      if (i % 2 ? MboxParseMessage(message) != nullptr : MboxDecodeHeader("=?utf-8?q?caf=C3=A9?=").find("caf\xE9") != std::string::npos)
        ++read;
    });
  go = true;
  for (std::thread& t : threads) t.join();
  std::_Exit(ready && read == 8 ? 0 : 1);
}

TEST(MboxTextDeathTest, GmimeIsSetUpBeforeAnyThreadParses) {
  EXPECT_EXIT(First_Parses_On_Threads(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelm::mail
