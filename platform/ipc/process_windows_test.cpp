/*
 * Exercises publishing a window to other processes of the same user, finding it by program and
 * class, and posting or sending messages to it. The fixture publishes one window owned by the test
 * thread, and its handler runs when that thread pumps or dispatches, so a test that waits for a
 * call has to pump. The handler leaves its traces in Seen, which the tests read afterwards.
 * Published windows are entries in the folder windows under RuntimeDir(), and several tests count
 * them, so entries of other live programs there would upset the results.
 */
#include "platform/ipc/process_windows.h"

#include <gtest/gtest.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/ipc/runtime_dir.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace kelm::plat {
namespace {

constexpr MSGID kRunStarting = 2012;
constexpr MSGID kSelectStore = 2011;

struct Seen {
  std::atomic<int> calls{0};
  // No test sends -1, so a handler that has not run can be told from one that was given 0.
  std::atomic<WPARAM> last_wparam{-1};
};

// Counts only the two published numbers, so the WM_NULL used to wake a pump does not disturb the
// count. The result is derived from the argument (1 gives 101), which lets a sender check that the
// answer came from this handler.
LRESULT SeenProc(void* context, HWND, MSGID msg, WPARAM w, LPARAM) {
  auto* s = static_cast<Seen*>(context);
  if (msg != kRunStarting && msg != kSelectStore) return 0;
  s->calls.fetch_add(1);
  s->last_wparam = w;
  return w + 100;
}

class ProcessWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hwnd_ = CreateWindow(&SeenProc, &seen_);
    ASSERT_TRUE(pub_.Publish(hwnd_, "KELMemail", "TKELMemailMainForm", "KELM:email.search",
                             {kRunStarting, kSelectStore}));
  }
  void TearDown() override {
    // The entry goes first, so that a lookup cannot return a window that is already destroyed.
    pub_.Withdraw();
    DestroyWindow(hwnd_);
  }
  RemoteWindow Only() {
    // Differs from the published names in case and by the .EXE suffix, so each test that uses this
    // also relies on the loose matching.
    auto found = FindRemoteWindows("KELMEMAIL.EXE", "tkelmemailmainform");
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? RemoteWindow{} : found[0];
  }

  Seen seen_;
  HWND hwnd_ = 0;
  WindowPublisher pub_;
};

TEST_F(ProcessWindowsTest, FindsTheWindowByProgramAndClassWithoutRegardToCase) {
  RemoteWindow w = Only();
  EXPECT_EQ(w.pid, getpid());
  EXPECT_EQ(w.program, "KELMEMAIL");
  EXPECT_EQ(w.window_class, "TKELMemailMainForm");
  EXPECT_EQ(w.caption, "KELM:email.search");
  // A longer program name that merely begins with KELMemail does not match. Empty names match
  // anything.
  EXPECT_TRUE(FindRemoteWindows("KELMemailIndexer", "TKELMemailMainForm").empty());
  EXPECT_EQ(FindRemoteWindows("", "").size(), 1u);
}

TEST_F(ProcessWindowsTest, APostRunsTheHandlerOnceOnTheWindowsThread) {
  ASSERT_TRUE(PostRemoteMessage(Only(), kRunStarting, 7, 0));
  PumpUntil([&] { return seen_.calls.load() > 0; });
  // One more pass after the first call, so that a message delivered twice would show in the count.
  DispatchMessages();
  EXPECT_EQ(seen_.calls.load(), 1);
  EXPECT_EQ(seen_.last_wparam.load(), 7);
}

TEST_F(ProcessWindowsTest, ASendReturnsTheHandlersResultAfterItRan) {
  RemoteWindow w = Only();
  std::atomic<bool> done{false};
  LRESULT result = 0;
  bool ok = false;
  // The send blocks until the handler has answered, and the handler runs in this thread's pump, so
  // the sender has to be another thread. ok and result are not atomic; they are read only after
  // the join.
  std::thread sender([&] {
    ok = SendRemoteMessageTimeout(w, kSelectStore, 1, 0, 20000, &result);
    done = true;
    PostMessage(hwnd_, WM_NULL, 0, 0);  // wakes the pump below
  });
  PumpUntil([&] { return done.load(); });
  sender.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(result, 101);
  EXPECT_EQ(seen_.calls.load(), 1);
}

TEST_F(ProcessWindowsTest, ASendToAWindowWhoseThreadDoesNotAnswerEndsAtItsTimeout) {
  // Starts at a value other than 0, so the check below shows that a failed send sets the result
  // itself.
  LRESULT result = 5;
  // The window belongs to this very thread, which is blocked in the call, so nobody can answer
  // within the 200 ms.
  EXPECT_FALSE(SendRemoteMessageTimeout(Only(), kSelectStore, 0, 0, 200, &result));
  EXPECT_EQ(result, 0);
  DispatchMessages();  // the late send runs now; its answer is dropped
}

TEST_F(ProcessWindowsTest, UnknownMessageNumbersAreRefused) {
  // Neither 1046 nor 0 is in the list given to Publish, and the refusal shows in the return value
  // without any pumping.
  EXPECT_FALSE(PostRemoteMessage(Only(), 1046, 0, 0));
  LRESULT result = 0;
  EXPECT_FALSE(SendRemoteMessageTimeout(Only(), 0, 0, 0, 2000, &result));
  DispatchMessages();
  EXPECT_EQ(seen_.calls.load(), 0);
}

TEST_F(ProcessWindowsTest, WithdrawnWindowsAreNotFound) {
  // Taken while the window is still published, so the post below tries a record that has gone
  // stale.
  RemoteWindow w = Only();
  pub_.Withdraw();
  EXPECT_TRUE(FindRemoteWindows("KELMemail", "").empty());
  EXPECT_FALSE(PostRemoteMessage(w, kRunStarting, 0, 0));
}

TEST_F(ProcessWindowsTest, EntriesOfEndedProcessesAreRemoved) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Reaping the child frees its process id; until then it would remain as a zombie and could still
  // pass for a live process.
  waitpid(child, nullptr, 0);
  const std::string dir = RuntimeDir() + "/windows/";
  const std::string dead = dir + "KELMEMAIL~TKELMemailMainForm~" + std::to_string(child) + "~0";
  std::ofstream(dead) << "quorvel-gone\nold\n";
  // A live process whose socket is gone: removed at the first failed post.
  const std::string silent = dir + "KELMEMAIL~TKELMemailMainForm~" + std::to_string(getppid()) + "~9";
  std::ofstream(silent) << "quorvel-nobody-listens-here\nsilent\n";
  // The lookup drops the entry of the ended child but keeps the one with the parent's id, as that
  // process lives: with the fixture's window that makes 2.
  auto found = FindRemoteWindows("KELMemail", "TKELMemailMainForm");
  EXPECT_EQ(access(dead.c_str(), F_OK), -1);
  ASSERT_EQ(found.size(), 2u);
  // Two windows match but only the fixture's takes the message, hence 1.
  EXPECT_EQ(BroadcastRemoteMessage("KELMemail", "TKELMemailMainForm", kRunStarting, 0, 0), 1);
  EXPECT_EQ(access(silent.c_str(), F_OK), -1);
  PumpUntil([&] { return seen_.calls.load() > 0; });
}

TEST_F(ProcessWindowsTest, LongNamesStillMakeDistinctWindows) {
  // Program and class together are 300 characters, more than the 255 bytes a file name may have on
  // common Linux file systems. The two windows share both names, so something else must keep their
  // entries apart.
  const std::string cls(200, 'C');
  Seen a_seen, b_seen;
  HWND a = CreateWindow(&SeenProc, &a_seen), b = CreateWindow(&SeenProc, &b_seen);
  WindowPublisher pa, pb;
  ASSERT_TRUE(pa.Publish(a, std::string(100, 'P'), cls, "a", {kRunStarting}));
  ASSERT_TRUE(pb.Publish(b, std::string(100, 'P'), cls, "b", {kRunStarting}));
  auto found = FindRemoteWindows(std::string(100, 'P'), "");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].caption, "a");
  // Posting to the second entry must reach b alone; a shared address would show up as a call in
  // a_seen.
  EXPECT_TRUE(PostRemoteMessage(found[1], kRunStarting, 0, 0));
  PumpUntil([&] { return b_seen.calls.load() > 0; });
  EXPECT_EQ(a_seen.calls.load(), 0);
  pa.Withdraw();
  pb.Withdraw();
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(PeerCheckTest, OnlyTheSameUserIsAPeer) {
  ucred same{getpid(), geteuid(), getegid()};
  ucred other = same;
  // Only the user id differs; process and group ids stay equal, so the refusal rests on the user.
  other.uid = geteuid() + 1;
  EXPECT_TRUE(PeerIsSameUser(same));
  EXPECT_FALSE(PeerIsSameUser(other));
}

// A process of another user that reaches the socket gets no answer, and the
// window never sees its message.
TEST_F(ProcessWindowsTest, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  RemoteWindow w = Only();
  pid_t child = fork();
  if (child == 0) {
    // The group ids change first, because a process that has given up root may no longer set them.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, w.socket_name.data(), w.socket_name.size());
    // An abstract socket name: sun_path[0] stays zero and the length counts that byte plus the
    // name, without a terminator. A longer length would name a different socket.
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + w.socket_name.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) _exit(4);
    uint8_t req[kWindowMessageSize] = {};
    const uint32_t magic = kWindowMessageMagic;
    std::memcpy(req, &magic, 4);
    req[4] = kDeliverPost;
    // The low byte goes first: 2012 is 0x7DC, so byte 8 gets 0xDC and byte 9 gets 0x07.
    req[8] = kRunStarting & 0xFF;
    req[9] = kRunStarting >> 8;
    // The window may close the connection before the record is out: refused.
    if (send(fd, req, sizeof req, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof req)) _exit(0);
    uint8_t ans[kWindowAnswerSize];
    // A closed connection (0) and a read error (-1) both count as refused; a single answer byte
    // makes the test fail.
    _exit(read(fd, ans, sizeof ans) > 0 ? 1 : 0);
  }
  int status = 0;
  // This thread does not pump while it waits, so the refusal must reach the child without the
  // window's thread. Exit status 1 means an answer came, 3 that the ids could not be changed, 4
  // that the connection failed.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Would run a message that had been queued despite the refusal.
  DispatchMessages();
  EXPECT_EQ(seen_.calls.load(), 0);
}

TEST(ProgramNameTest, ExeSuffixAndCaseDoNotMatter) {
  EXPECT_EQ(CanonicalProgramName("KELMEMAIL.EXE"), "KELMEMAIL");
  EXPECT_EQ(CanonicalProgramName("KELMemail"), "KELMEMAIL");
  EXPECT_EQ(CanonicalProgramName("kelmemailindexer.exe"), "KELMEMAILINDEXER");
}

}  // namespace
}  // namespace kelm::plat
