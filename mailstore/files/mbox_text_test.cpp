#include "mailstore/files/mbox_text.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/code_pages/system_code_pages.h"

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

// Mail text is in the system's ANSI code page, whatever the message's
// charset: each road (a body, an encoded word, an HTML entity) by the
// engine's conversion, what the code page lacks transliterated whole.
TEST(MboxText, ConvertsIntoTheSystemCodePage) {
  struct Case {
    int code_page;
    const char* message;
    const char* want;  // in the rendered text
  };
  const Case cases[] = {
      {1251, "Subject: x\nContent-Type: text/plain; charset=koi8-r\n\n\xF0\xD2\xC9\xD7\xC5\xD4\n", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {1251, "Subject: =?koi8-r?b?8NLJ18XU?=\n\nbody\n", "Subject: \xCF\xF0\xE8\xE2\xE5\xF2"},
      {1250, "Subject: =?utf-8?q?g=C4=99=C5=9Bl=C4=85?=\n\nbody\n", "Subject: g\xEA\x9Cl\xB9"},
      {1252, "Subject: =?utf-8?q?g=C4=99=C5=9Bl=C4=85?=\n\nbody\n", "Subject: gesla"},
      {1252, "Subject: x\nContent-Type: text/plain; charset=iso-8859-2\n\n\xB6rod\xEA\n", "\x0Esrode"},
      {932, "Subject: =?iso-2022-jp?b?GyRCRnxLXBsoQg==?=\n\nbody\n", "Subject: \x93\xFA\x96\x7B"},
      {1251, "Subject: x\nContent-Type: text/html; charset=us-ascii\n\n<p>&#1078;&#x436;</p>\n", "\xE6\xE6"},
      {1252, "Subject: x\nContent-Type: text/plain; charset=iso-8859-1\n\nna\xEFve\n", "na\xEFve"},
  };
  for (const Case& c : cases) {
    Sys_Set_Code_Pages(c.code_page, 0);
    const std::string text = MboxRenderMessage(c.message, false).text;
    Sys_Set_Code_Pages(0, 0);
    EXPECT_NE(text.find(c.want), std::string::npos) << c.code_page << ": " << c.message << " gave " << text;
  }
}

}  // namespace
}  // namespace kelm::mail
