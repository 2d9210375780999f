#include "app/program/program_messages.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <QCoreApplication>
#include <memory>
#include <thread>
#include <QElapsedTimer>

#include "app/test_support/search_window_stub.h"
#include "app/test_support/test_helpers.h"
#include "platform/win/message_queue.h"

namespace kelm {
namespace {

TEST(ProgramMessagesTest, SearchProgramsHearTheIndexersNotices) {
  test::SearchWindowStub search;
  ASSERT_TRUE(search.published());
  EXPECT_EQ(NotifySearchPrograms(WM_INDEXRUNSTARTING), 1);
  EXPECT_EQ(NotifySearchPrograms(WM_INDEXRUNFINISHED), 1);
  EXPECT_EQ(NotifySearchPrograms(WM_RELOADSCHEDULE), 0);  // not one of its messages
  ASSERT_TRUE(test::WaitFor([&] { return search.messages().size() == 2; }));
  EXPECT_EQ(search.messages(), (std::vector<MSGID>{WM_INDEXRUNSTARTING, WM_INDEXRUNFINISHED}));
}

TEST(ProgramMessagesTest, TheIndexerIsFoundByClassAndCaption) {
  EXPECT_FALSE(PostToIndexer(WM_RELOADSCHEDULE));
  int reloads = 0;
  {
    ProgramWindow other(kIndexerProgram, kIndexerWindowClass, "Another caption", {WM_RELOADSCHEDULE},
                        [&](MSGID, WPARAM, LPARAM) -> LRESULT { return ++reloads; });
    EXPECT_FALSE(PostToIndexer(WM_RELOADSCHEDULE));
  }
  ProgramWindow indexer(kIndexerProgram, kIndexerWindowClass, kIndexerCaption, {WM_RELOADSCHEDULE},
                        [&](MSGID, WPARAM, LPARAM) -> LRESULT { return ++reloads; });
  EXPECT_TRUE(PostToIndexer(WM_RELOADSCHEDULE));
  EXPECT_FALSE(PostToIndexer(WM_CLOSEINDEXER));
  ASSERT_TRUE(test::WaitFor([&] { return reloads == 1; }));
}

// A send that waits for this thread when the window closes ends at once.
TEST(ProgramMessagesTest, ClosingAWindowEndsASendInFlight) {
  int ran = 0;
  auto indexer = std::make_unique<ProgramWindow>(kIndexerProgram, kIndexerWindowClass, kIndexerCaption,
                                                 std::vector<MSGID>{WM_RELOADSCHEDULE},
                                                 [&](MSGID, WPARAM, LPARAM) -> LRESULT { return ++ran; });
  indexer->set_send_limit(600000);  // only the closing may end the send
  auto found = plat::FindRemoteWindows(kIndexerProgram, kIndexerWindowClass);
  ASSERT_EQ(found.size(), 1u);
  LRESULT result = 5;
  std::thread sender([&] { plat::SendRemoteMessageTimeout(found[0], WM_RELOADSCHEDULE, 0, 0, 600000, &result); });
  // The send is queued to this thread once its queue's descriptor is readable.
  pollfd p = {plat::QueueEventFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 60000), 1);
  indexer.reset();
  sender.join();  // a wait for the send's limit would end the test by its timeout
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace kelm
