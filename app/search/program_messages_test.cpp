/*
 * Posts messages between program windows in one process, checking the immediate result of each
 * post first and its delivery afterwards through WaitFor.
 */
#include "app/search/program_messages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/test_support/search_window_stub.h"
#include "app/test_support/test_helpers.h"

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
  // Declared before both windows, whose handlers hold it by reference; a post that reached the
  // wrong window would be counted here too.
  int reloads = 0;
  {
    // Program and class match and only the caption differs, so the refusal below rests on the
    // caption. The block destroys this window before the real one is made.
    ProgramWindow other(kIndexerProgram, kIndexerWindowClass, "Another caption", {WM_RELOADSCHEDULE},
                        [&](MSGID, WPARAM, LPARAM) -> LRESULT { return ++reloads; });
    EXPECT_FALSE(PostToIndexer(WM_RELOADSCHEDULE));
  }
  ProgramWindow indexer(kIndexerProgram, kIndexerWindowClass, kIndexerCaption, {WM_RELOADSCHEDULE},
                        [&](MSGID, WPARAM, LPARAM) -> LRESULT { return ++reloads; });
  EXPECT_TRUE(PostToIndexer(WM_RELOADSCHEDULE));
  // The window is found, but this message is not in its list.
  EXPECT_FALSE(PostToIndexer(WM_CLOSEINDEXER));
  ASSERT_TRUE(test::WaitFor([&] { return reloads == 1; }));
}

}  // namespace
}  // namespace kelm
