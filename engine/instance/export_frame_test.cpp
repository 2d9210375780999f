/*
 * Checks how export frames treat errors, mainly by planting a fault hook that fails fatally inside
 * an ordinary export. The fixture builds a fresh instance and a temporary path for each test; the
 * hook and the callback leave what they saw in globals, which the test reads once the call has
 * unwound. Cases that end the process run in a child through EXPECT_EXIT.
 */
#include "engine/instance/export_frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "engine/instance/instances.h"
#include "engine/instance/multiplex.h"
#include "platform/fs/file.h"
#include "platform/win/message_box.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// A type of its own, so that EXPECT_THROW can tell the host's exception from a FatalError that
// slipped out.
struct HostError {
  std::string text;
};

std::string g_seen;
// Leaving by a throw keeps the process from ending, so the test can go on to look at the outcome.
void ThrowingCallback(const char* text) {
  g_seen = text;
  throw HostError{text};
}

// The buffer need not hold a NUL, so the scan is bounded by its size. Trailing padding is cut, but
// leading spaces stay and count in comparisons.
std::string Read(const char* err) {
  size_t n = 0;
  while (n < kErrorTextSize && err[n]) ++n;
  while (n > 0 && err[n - 1] == ' ') --n;
  return std::string(err, n);
}

// The fault hook: opens a file, takes a region lock, then fails fatally while
// both are held (they must be released by unwinding).
std::string g_fault_path;
// Stays -1 unless the hook got as far as holding its lock.
int g_fault_fd = -1;
// A failed ASSERT only returns from this function; no fatal error follows, and the caller's
// EXPECT_THROW then fails.
void OpenLockAndFail() {
  plat::File f;
  plat::FileOptions opt;
  opt.access = plat::FileAccess::kReadWrite;
  opt.create = plat::FileCreate::kOpenAlways;
  opt.region_locks = true;
  ASSERT_EQ(f.OpenNative(g_fault_path, opt), 0);
  ASSERT_EQ(f.LockRegion(0, 16), 0);
  // Recorded before the failure, as unwinding destroys f.
  g_fault_fd = f.fd();
  Err_Internal("TEST-07");
}

class ExportFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Inst_Reset_For_Testing();
    g_fault_path = test::MakeTempDir("frame") + "/locked.dat";
    Inst_Init_Instance(0, "C:\\ENGINE", nullptr, &handle_, err_);
    ASSERT_EQ(Read(err_), "");
    ASSERT_EQ(handle_, 1);
  }
  // The hook is global to the process and would otherwise fire in the next test's first export.
  void TearDown() override { Api_Set_Fault_Hook_For_Testing(nullptr); }
  void SetCallback(ErrorCallback cb) {
    // The call takes the address of a cell that holds the function pointer as an integer.
    intptr_t cell = reinterpret_cast<intptr_t>(cb);
    Multiplex_Call(36, &cell, nullptr, err_);
  }
  int16_t handle_ = 0;
  char err_[kErrorTextSize];
};

const char kTestFatal[] = "An Internal Error has occurred. If this reoccurs, contact vendor and quote code: TEST-07";

TEST_F(ExportFrameTest, FatalErrorReleasesFileAndLockThenReachesTheCallbackAndTheInstanceGoesOn) {
  SetCallback(&ThrowingCallback);
  Api_Set_Fault_Hook_For_Testing(&OpenLockAndFail);
  // The filler shows that the text was really written by this call.
  std::memset(err_, 'x', sizeof err_);
  EXPECT_THROW(Inst_Get_Cursor_Handle(err_), HostError);
  // Must go before the calls below, since every outermost frame runs it.
  Api_Set_Fault_Hook_For_Testing(nullptr);

  EXPECT_EQ(g_seen, kTestFatal);
  EXPECT_EQ(Read(err_), kTestFatal);  // the caller's buffer got the text before the callback ran
  // The descriptor is closed and the region lock released.
  ASSERT_GE(g_fault_fd, 0);
  // The entry under /proc/self/fd exists only while the descriptor is open.
  EXPECT_NE(access(("/proc/self/fd/" + std::to_string(g_fault_fd)).c_str(), F_OK), 0);
  EXPECT_FALSE(plat::FileInUse(g_fault_path));
  plat::File other;
  plat::FileOptions opt;
  opt.access = plat::FileAccess::kReadWrite;
  ASSERT_EQ(other.OpenNative(g_fault_path, opt), 0);
  EXPECT_EQ(other.LockRegion(0, 16), 0);

  // The instance still answers.
  std::memset(err_, 'x', sizeof err_);
  EXPECT_EQ(Inst_Get_Cursor_Handle(err_), 0);
  EXPECT_EQ(Read(err_), "");
  // Starts at 0, so the 1 expected below, the fixture's handle, must come from the call.
  intptr_t current = 0;
  Multiplex_Call(40, &current, nullptr, err_);
  EXPECT_EQ(current, 1);
}

TEST_F(ExportFrameTest, WithoutCallbackAndBoxesOffTheProcessEndsWith16) {
  EXPECT_EXIT(
      {
        intptr_t off = 0;
        Multiplex_Call(10, &off, nullptr, err_);
        Api_Set_Fault_Hook_For_Testing(&OpenLockAndFail);
        Inst_Get_Cursor_Handle(err_);
      },
      ::testing::ExitedWithCode(16), "");
}

TEST_F(ExportFrameTest, WithoutCallbackTheBoxShowsTheTextThenTheProcessEnds) {
  EXPECT_EXIT(
      {
        plat::SetMessageBoxHook([](plat::HWND, const char* text, const char* caption, unsigned type) {
          // Only the right caption, text and icon bits give 42; with any other box the exit code
          // differs and the test fails.
          if (std::string(caption) == "KELM632.DLL" && std::string(text) == kTestFatal &&
              (type & 0xF0) == plat::MB_ICONWARNING)
            _exit(42);  // seen the right box
          return plat::IDOK;
        });
        Api_Set_Fault_Hook_For_Testing(&OpenLockAndFail);
        Inst_Get_Cursor_Handle(err_);
      },
      ::testing::ExitedWithCode(42), "");
}

TEST_F(ExportFrameTest, OutOfMemoryIsFatalError1000) {
  SetCallback(&ThrowingCallback);
  char err[kErrorTextSize];
  // The explicit int is needed: a lambda that only throws would return void and take Api_Run's
  // other branch.
  EXPECT_THROW(Api_Run(err, FrameKind::kFull, [](ApiFrame&) -> int { throw std::bad_alloc(); }), HostError);
  EXPECT_EQ(g_seen, "ERROR:  Insufficient memory");
  EXPECT_EQ(Read(err), "ERROR:  Insufficient memory");
}

TEST_F(ExportFrameTest, InnerFramesLeaveFatalErrorsToTheOutermost) {
  SetCallback(&ThrowingCallback);
  char outer[kErrorTextSize];
  char inner[kErrorTextSize];
  bool inner_caught_nothing = true;
  EXPECT_THROW(Api_Run(outer, FrameKind::kFull,
                       [&](ApiFrame&) {
                         // This frame starts at depth 1, so it rethrows without writing its buffer
                         // or calling the host.
                         Api_Run(inner, FrameKind::kFull, [](ApiFrame&) { Err_Internal("IN-1"); });
                         // Runs only if the inner Api_Run returned instead of throwing.
                         inner_caught_nothing = false;
                       }),
               HostError);
  EXPECT_TRUE(inner_caught_nothing);
  EXPECT_EQ(Read(outer), "An Internal Error has occurred. If this reoccurs, contact vendor and quote code: IN-1");
}

TEST_F(ExportFrameTest, FrameKindsWriteTheBufferAsSpecified) {
  char buf[kErrorTextSize];
  std::memset(buf, 'x', sizeof buf);
  // Err_Raise returns normally, so the frame ends through Finish, which copies the text.
  Api_Run(buf, FrameKind::kFull, [](ApiFrame&) { Err_Raise(313); });
  EXPECT_EQ(Read(buf), " No references satisfied your search terms");
  EXPECT_EQ(buf[239], ' ');  // all 240 bytes are copied

  std::memset(buf, 'x', sizeof buf);
  // The text goes to the frame's own buffer, so the filler survives.
  Api_Run(buf, FrameKind::kDropped, [](ApiFrame&) { Err_Raise(313); });
  EXPECT_EQ(buf[0], 'x');
  // Nothing is copied out here, and the error stays set until the next frame's entry step clears
  // it.
  Api_Run(buf, FrameKind::kEnterOnly, [](ApiFrame&) { Err_Raise(313); });
  EXPECT_EQ(buf[0], 'x');
  // The next framed call starts clean.
  Api_Run(buf, FrameKind::kFull, [](ApiFrame&) { EXPECT_FALSE(Err_Flag()); });
  EXPECT_EQ(buf[0], '\0');
}

}  // namespace
}  // namespace kelm
