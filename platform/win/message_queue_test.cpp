#include "platform/win/message_queue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/win/window.h"

namespace kelm::plat {
namespace {

constexpr MSGID kAsk = WM_USER + 1;
constexpr MSGID kThrow = WM_USER + 2;

// Records which thread ran it and answers wparam * 2 + its tag.
struct Recorder {
  LRESULT tag = 0;
  std::atomic<int> calls{0};
  std::thread::id ran_on;
  std::vector<WPARAM> seen;  // touched only on the owner thread
};

LRESULT RecorderProc(void* context, HWND, MSGID msg, WPARAM w, LPARAM) {
  auto* r = static_cast<Recorder*>(context);
  if (msg == kThrow) throw std::runtime_error("procedure failed");
  if (msg != kAsk) return 0;
  r->ran_on = std::this_thread::get_id();
  r->seen.push_back(w);
  r->calls.fetch_add(1);
  return w * 2 + r->tag;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(MessageQueueTest, SendOnOwnerThreadCallsDirectly) {
  Recorder r;
  r.tag = 1;
  HWND w = CreateWindow(RecorderProc, &r);
  ASSERT_NE(w, 0);
  EXPECT_TRUE(IsWindowOnCurrentThread(w));
  EXPECT_EQ(GetWindowContext(w), &r);
  EXPECT_EQ(SendMessage(w, kAsk, 20, 0), 41);
  EXPECT_EQ(r.ran_on, std::this_thread::get_id());
  // A direct call is a plain call: its exception reaches the caller.
  EXPECT_THROW(SendMessage(w, kThrow, 0, 0), std::runtime_error);
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(SendMessage(w, kAsk, 1, 0), 0);
  EXPECT_FALSE(DestroyWindow(w));
}

TEST(MessageQueueTest, SendFromAnotherThreadRunsOnTheOwnerAndReturnsItsResult) {
  Recorder r;
  r.tag = 7;
  HWND w = CreateWindow(RecorderProc, &r);
  LRESULT result = -1;
  std::thread sender([&] { result = SendMessage(w, kAsk, 100, 0); });
  PumpUntil([&] { return r.calls.load() == 1; });
  sender.join();
  EXPECT_EQ(result, 207);
  EXPECT_EQ(r.ran_on, std::this_thread::get_id());
  DestroyWindow(w);
}

TEST(MessageQueueTest, TwoThreadsSendingToEachOtherBothComplete) {
  constexpr int kRounds = 200;
  Recorder ra, rb;
  ra.tag = 1;
  rb.tag = 2;
  std::atomic<HWND> wa{0}, wb{0};
  std::atomic<bool> a_done{false}, b_done{false};
  std::latch go(2);
  LRESULT sum_a = 0, sum_b = 0;
  std::thread::id ta, tb;
  // Each thread sends to the other's window without pumping: only the
  // running of sends while waiting lets both go on. When done, each answers
  // the other until the other is done too (a post wakes it).
  auto run = [&go](std::atomic<HWND>& mine, Recorder& r, std::atomic<HWND>& theirs,
                   std::atomic<bool>& my_done, std::atomic<bool>& their_done, LRESULT& sum,
                   std::thread::id& id) {
    id = std::this_thread::get_id();
    mine = CreateWindow(RecorderProc, &r);
    go.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) sum += SendMessage(theirs, kAsk, i, 0);
    my_done = true;
    PostMessage(theirs, WM_NULL, 0, 0);
    PumpUntil([&] { return their_done.load(); });
  };
  std::thread a(run, std::ref(wa), std::ref(ra), std::ref(wb), std::ref(a_done), std::ref(b_done),
                std::ref(sum_a), std::ref(ta));
  std::thread b(run, std::ref(wb), std::ref(rb), std::ref(wa), std::ref(b_done), std::ref(a_done),
                std::ref(sum_b), std::ref(tb));
  a.join();
  b.join();
  const LRESULT base = kRounds * (kRounds - 1);  // sum of 2 * i
  EXPECT_EQ(sum_a, base + 2 * kRounds);
  EXPECT_EQ(sum_b, base + 1 * kRounds);
  EXPECT_EQ(ra.calls.load(), kRounds);
  EXPECT_EQ(rb.calls.load(), kRounds);
  EXPECT_EQ(ra.ran_on, ta);
  EXPECT_EQ(rb.ran_on, tb);
}

TEST(MessageQueueTest, PostedMessagesArriveInOrderAndSignalTheEventFd) {
  Recorder r;
  HWND w = CreateWindow(RecorderProc, &r);
  int fd = QueueEventFd();
  ASSERT_GE(fd, 0);
  DispatchMessages();  // whatever an earlier test left
  EXPECT_FALSE(Readable(fd));
  constexpr int kCount = 500;
  std::thread poster([&] {
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(PostMessage(w, kAsk, i, 0));
  });
  poster.join();
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ(r.calls.load(), 0);  // nothing runs until the owner drains
  EXPECT_EQ(DispatchMessages(), kCount);
  EXPECT_FALSE(Readable(fd));
  ASSERT_EQ(r.seen.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(r.seen[i], i);
  EXPECT_EQ(DispatchMessages(), 0);
  DestroyWindow(w);
}

TEST(MessageQueueTest, DrainLeavesPostsQueuedMeanwhileForTheNextCall) {
  struct Self {
    HWND hwnd = 0;
    int runs = 0;
  } self;
  HWND w = CreateWindow(
      [](void* c, HWND h, MSGID, WPARAM, LPARAM) -> LRESULT {
        auto* s = static_cast<Self*>(c);
        ++s->runs;
        PostMessage(h, kAsk, 0, 0);  // re-posts itself forever
        return 0;
      },
      &self);
  PostMessage(w, kAsk, 0, 0);
  EXPECT_EQ(DispatchMessages(), 1);
  EXPECT_TRUE(Readable(QueueEventFd()));
  EXPECT_EQ(DispatchMessages(), 1);
  EXPECT_EQ(self.runs, 2);
  DestroyWindow(w);
  EXPECT_EQ(DispatchMessages(), 0);  // the pending re-post went with the window
}

TEST(MessageQueueTest, SendToWindowOfEndedThreadReturnsZero) {
  Recorder r;
  HWND w = 0;
  std::thread owner([&] { w = CreateWindow(RecorderProc, &r); });
  owner.join();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(SendMessage(w, kAsk, 5, 0), 0);
  EXPECT_FALSE(PostMessage(w, kAsk, 5, 0));
  EXPECT_EQ(r.calls.load(), 0);
}

TEST(MessageQueueTest, SenderWaitingWhenOwnerEndsGetsZero) {
  Recorder r;
  std::atomic<HWND> w{0};
  std::latch created(1);
  LRESULT result = -1;
  std::thread owner([&] {
    w = CreateWindow(RecorderProc, &r);
    int fd = QueueEventFd();
    created.count_down();
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, -1);  // the send is queued; end without running it
  });
  created.wait();
  std::thread sender([&] { result = SendMessage(w, kAsk, 5, 0); });
  owner.join();
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(r.calls.load(), 0);
}

TEST(MessageQueueTest, SendToDestroyedWindowWhileQueuedReturnsZero) {
  Recorder r;
  HWND w = CreateWindow(RecorderProc, &r);
  DispatchMessages();  // whatever an earlier test left
  LRESULT result = -1;
  std::thread sender([&] { result = SendMessage(w, kAsk, 5, 0); });
  pollfd p{QueueEventFd(), POLLIN, 0};
  poll(&p, 1, -1);
  // The send waits in this thread's queue; destroying the window releases it.
  DestroyWindow(w);
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(DispatchMessages(), 0);
}

TEST(MessageQueueTest, ThrowingProcedureReleasesTheSenderAndReachesTheHook) {
  Recorder r;
  HWND w = CreateWindow(RecorderProc, &r);
  std::string caught;
  std::thread::id hook_thread;
  SetProcedureExceptionHook([&](HWND h, MSGID msg, std::exception_ptr e) {
    hook_thread = std::this_thread::get_id();
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      caught = std::to_string(h == w) + std::to_string(msg == kThrow) + ex.what();
    }
  });
  std::atomic<bool> sent{false};
  LRESULT result = -1;
  std::thread sender([&] {
    result = SendMessage(w, kThrow, 0, 0);
    sent = true;
    PostMessage(w, kAsk, 1, 0);  // wakes the pump
  });
  PumpUntil([&] { return sent.load() && r.calls.load() == 1; });
  sender.join();
  SetProcedureExceptionHook({});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(caught, "11procedure failed");
  EXPECT_EQ(hook_thread, std::this_thread::get_id());

  // Without a hook a posted message's exception becomes a line on stderr.
  PostMessage(w, kThrow, 0, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(DispatchMessages(), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("procedure failed"), std::string::npos);
  DestroyWindow(w);
}

TEST(MessageQueueTest, SendTimeoutGivesUpOnAnOwnerThatDoesNotPump) {
  Recorder r;
  std::atomic<HWND> w{0};
  std::latch created(1), release(1);
  std::thread owner([&] {
    w = CreateWindow(RecorderProc, &r);
    created.count_down();
    release.wait();
    DispatchMessages();  // the abandoned call still runs, its reply unused
  });
  created.wait();
  LRESULT result = -1;
  EXPECT_FALSE(SendMessageTimeout(w, kAsk, 3, 0, 0, &result));
  EXPECT_EQ(result, 0);
  release.count_down();
  owner.join();
  EXPECT_EQ(r.calls.load(), 1);
  EXPECT_FALSE(SendMessageTimeout(w, kAsk, 3, 0, 1000, &result));  // thread ended
}

TEST(MessageQueueTest, DetachedThreadStartsAfresh) {
  Recorder r;
  HWND w = CreateWindow(RecorderProc, &r);
  PostMessage(w, kAsk, 1, 0);
  DetachThread();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(DispatchMessages(), 0);  // the post went with the old queue
  HWND again = CreateWindow(RecorderProc, &r);
  EXPECT_NE(again, w);  // handles are not reused
  EXPECT_EQ(SendMessage(again, kAsk, 2, 0), 4);
  DestroyWindow(again);
}

// Runs in the death test's child: without descriptors, a queue still carries
// posts. Exits 0 when it did.
void PostWithoutDescriptors() {
  // One round with descriptors first, so that a sanitizer's type checks have
  // seen the queue's types before they cannot open anything.
  Recorder warm;
  PostMessage(CreateWindow(RecorderProc, &warm), kAsk, 1, 0);
  DispatchMessages();
  DetachThread();
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = 0;
  setrlimit(RLIMIT_NOFILE, &limit);
  // No new thread: its start would need the sanitizers' descriptors too.
  Recorder r;
  HWND w = CreateWindow(RecorderProc, &r);
  int fd = QueueEventFd();
  PostMessage(w, kAsk, 1, 0);
  int ran = DispatchMessages();
  _exit(fd == -1 && ran == 1 ? 0 : 1);
}

TEST(MessageQueueDeathTest, QueueWorksWithoutADescriptor) {
  EXPECT_EXIT(PostWithoutDescriptors(), testing::ExitedWithCode(0), "");
}

// A subclass sees every message first, sends and posts alike, and passes on
// what it does not take to the procedure it replaced.
struct Subclass {
  WindowProc old_proc = nullptr;
  void* old_context = nullptr;
  int taken = 0;
};
LRESULT SubclassProc(void* context, HWND hwnd, MSGID msg, WPARAM w, LPARAM l) {
  auto* s = static_cast<Subclass*>(context);
  if (w == 100) return ++s->taken, -1;
  return s->old_proc(s->old_context, hwnd, msg, w, l) + 1000;
}

TEST(MessageQueueTest, ASubclassedWindowPassesOnWhatItsNewProcedureDoesNotTake) {
  Recorder r;
  r.tag = 1;
  const HWND hwnd = CreateWindow(RecorderProc, &r);
  Subclass s;
  EXPECT_FALSE(SetWindowProc(hwnd, nullptr, &s));
  EXPECT_FALSE(SetWindowProc(hwnd + 1000, SubclassProc, &s, &s.old_proc, &s.old_context));
  ASSERT_TRUE(SetWindowProc(hwnd, SubclassProc, &s, &s.old_proc, &s.old_context));
  EXPECT_EQ(s.old_proc, &RecorderProc);
  EXPECT_EQ(s.old_context, &r);
  EXPECT_EQ(GetWindowProc(hwnd), &SubclassProc);
  EXPECT_EQ(GetWindowContext(hwnd), &s);
  EXPECT_EQ(SendMessage(hwnd, kAsk, 3, 0), 1007);
  EXPECT_EQ(SendMessage(hwnd, kAsk, 100, 0), -1);
  ASSERT_TRUE(PostMessage(hwnd, kAsk, 4, 0));
  ASSERT_TRUE(PostMessage(hwnd, kAsk, 100, 0));
  DispatchMessages();
  EXPECT_EQ(r.seen, (std::vector<WPARAM>{3, 4}));
  EXPECT_EQ(s.taken, 2);
  // Put back, the old procedure answers alone again.
  ASSERT_TRUE(SetWindowProc(hwnd, s.old_proc, s.old_context));
  EXPECT_EQ(SendMessage(hwnd, kAsk, 100, 0), 201);
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(GetWindowProc(hwnd), nullptr);
}

}  // namespace
}  // namespace kelm::plat
