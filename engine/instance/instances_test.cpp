/*
 * Drives the instance exports from outside and checks that state, errors and handles stay with
 * their own instance. The display line width, read and set through multiplex code 3, serves as the
 * marker that tells one state set from another. Each test starts from an emptied table, so the
 * first Init gives handle 1 and no test needs to close what it opened. Internal errors are
 * observed either through a callback that throws or in a child process that exits.
 */
#include "engine/instance/instances.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/input/reader_state.h"
#include "engine/instance/multiplex.h"

namespace kelm {
namespace {

// Stops at the buffer's size in case no NUL is found, and drops trailing blanks. Leading blanks
// stay, so a notice reads " Processing Interrupted".
std::string Read(const char* err) {
  size_t n = 0;
  while (n < kErrorTextSize && err[n]) ++n;
  while (n > 0 && err[n - 1] == ' ') --n;
  return std::string(err, n);
}

class InstancesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The load-time width, whatever documents earlier tests opened without
    // an instance: set in the process's own state, which the reset copies.
    SetCurrentStateSet(nullptr);
    Rdr().LineWidth = kDefaultDisplayLineWidth;
    Inst_Reset_For_Testing();
  }
  // The handle starts at -1, a value Init never gives, so a call that failed to write it would
  // show.
  int16_t Init(const char* folder = "C:\\KELM") {
    int16_t h = -1;
    Inst_Init_Instance(0, folder, nullptr, &h, err_);
    return h;
  }
  // A cell of 0 asks code 3 for the width, and any other value sets it. SetWidth(0) would
  // therefore change nothing.
  int16_t Width() {
    intptr_t cell = 0;
    Multiplex_Call(3, &cell, nullptr, err_);
    return static_cast<int16_t>(cell);
  }
  void SetWidth(int16_t w) {
    intptr_t cell = w;
    Multiplex_Call(3, &cell, nullptr, err_);
  }
  char err_[kErrorTextSize];
};

TEST_F(InstancesTest, InfoRecordAndHomeFolder) {
  unsigned char info[kInstanceInfoSize];
  // The 0xAA filling shows which bytes Init writes: 0 to 15 for the version text and its zeros, 16
  // and 17 for the build, and nothing from 18 on.
  std::memset(info, 0xAA, sizeof info);
  int16_t h = 0;
  Inst_Init_Instance(0, "C:\\Program Files\\KELM", info, &h, err_);
  EXPECT_EQ(Read(err_), "");
  EXPECT_EQ(h, 1);
  EXPECT_EQ(std::memcmp(info, "6.02\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  EXPECT_EQ(info[16] | (info[17] << 8), 1364);
  EXPECT_EQ(info[18], 0xAA);  // reserved bytes are the caller's
  EXPECT_EQ(Inst_Values().home_folder.str(), "C:\\Program Files\\KELM\\");
  EXPECT_TRUE(Inst_Values().open);
}

TEST_F(InstancesTest, HomeFolderForms) {
  // A closing "\" is not doubled, and an empty or null folder gives just "\". Each pass opens one
  // more instance, whose values are then the current ones.
  const struct {
    const char* in;
    std::string home;
  } cases[] = {{"C:\\A\\", "C:\\A\\"}, {"", "\\"}, {nullptr, "\\"}};
  for (const auto& c : cases) {
    Init(c.in);
    EXPECT_EQ(Inst_Values().home_folder.str(), c.home);
  }
  std::string longer(300, 'x');
  Init(longer.c_str());
  // The argument is used as its first 255 characters; the appended "\" does
  // not fit in a short string.
  EXPECT_EQ(Inst_Values().home_folder.str(), std::string(255, 'x'));
}

// All widths are written before the first is read back. If the instances shared one state, each
// would answer 1128, the last value written.
TEST_F(InstancesTest, HundredTwentyEightInstancesAreIsolated) {
  for (int16_t i = 1; i <= kMaxInstances; ++i) {
    ASSERT_EQ(Init(), i);
    SetWidth(static_cast<int16_t>(1000 + i));
  }
  for (int16_t i = kMaxInstances; i >= 1; --i) {
    Inst_Switch_Instance(i, err_);
    ASSERT_EQ(Read(err_), "");
    EXPECT_EQ(Width(), 1000 + i);
  }
  // Switching to 0 gives the load-time state.
  Inst_Switch_Instance(0, err_);
  EXPECT_EQ(Width(), kDefaultDisplayLineWidth);
}

// Closing leaves handle 0 current, so the test switches before each close. With 1, 3 and 5 still
// open, the next three handles are 2, 4 and 6.
TEST_F(InstancesTest, HandlesAreReusedLowestFirst) {
  for (int i = 0; i < 5; ++i) Init();
  Inst_Switch_Instance(2, err_);
  Inst_Close_Instance(err_);
  Inst_Switch_Instance(4, err_);
  Inst_Close_Instance(err_);
  EXPECT_EQ(Inst_Current_Handle(), 0);
  EXPECT_EQ(Init(), 2);
  EXPECT_EQ(Init(), 4);
  EXPECT_EQ(Init(), 6);
  // A reused slot starts fresh.
  EXPECT_EQ(Width(), kDefaultDisplayLineWidth);
}

TEST_F(InstancesTest, The129thInitGetsAnErrorAndTakesNoSlot) {
  for (int i = 0; i < kMaxInstances; ++i) ASSERT_EQ(Init(), i + 1);
  std::memset(err_, 'x', sizeof err_);
  // The 77 must be overwritten: Init sets the handle to 0 before it looks for a slot. It has also
  // switched to 0 by then, so no instance is current after the refusal.
  int16_t h = 77;
  Inst_Init_Instance(0, "C:\\KELM", nullptr, &h, err_);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(Read(err_), "ERROR:  KELM32.DLL is being used by too many program instances");
  EXPECT_EQ(Inst_Current_Handle(), 0);
  // Closing one makes room again.
  Inst_Switch_Instance(77, err_);
  EXPECT_EQ(Read(err_), "");
  Inst_Close_Instance(err_);
  EXPECT_EQ(Init(), 77);
}

// Init switches to 0 first, which renews the live copy from slot 0. The 300 set in instance 1 is
// therefore not what instance 2 is copied from.
TEST_F(InstancesTest, InitWhileAnInstanceIsCurrentStartsFromTheLoadTimeState) {
  EXPECT_EQ(Init(), 1);
  SetWidth(300);
  EXPECT_EQ(Init(), 2);
  EXPECT_EQ(Inst_Current_Handle(), 2);
  EXPECT_EQ(Width(), kDefaultDisplayLineWidth);
  Inst_Switch_Instance(1, err_);
  EXPECT_EQ(Width(), 300);
}

// Here 0 is already current when Init runs, so its switch returns early and the live copy keeps
// the 200. The later switch from 1 to 0 does renew it.
TEST_F(InstancesTest, ChangesWithNoInstanceCurrentCarryIntoTheNextInstanceOnly) {
  SetWidth(200);  // no instance current: the live copy of slot 0
  EXPECT_EQ(Init(), 1);
  EXPECT_EQ(Width(), 200);
  Inst_Switch_Instance(0, err_);
  EXPECT_EQ(Width(), kDefaultDisplayLineWidth);  // slot 0 itself is never rewritten
}

// The early return still happens inside the frame, which empties the buffer.
TEST_F(InstancesTest, SwitchToTheCurrentHandleGivesAnEmptyText) {
  Init();
  std::memset(err_, 'x', sizeof err_);
  Inst_Switch_Instance(1, err_);
  EXPECT_EQ(err_[0], '\0');
}

TEST_F(InstancesTest, SwitchingAwayClearsTheErrorTextSeenOnReturn) {
  Init();
  Inst_Interrupt_Processing(err_);
  EXPECT_EQ(Read(err_), " Processing Interrupted");
  Init();
  Inst_Switch_Instance(1, err_);
  EXPECT_EQ(Read(err_), "");
}

// The first close makes the state without an instance current, and that one is not open. The
// second close therefore returns early and skips writing the buffer.
TEST_F(InstancesTest, CloseTwiceLeavesTheBufferAlone) {
  Init();
  Inst_Close_Instance(err_);
  EXPECT_EQ(Read(err_), "");
  std::memset(err_, 'q', sizeof err_);
  Inst_Close_Instance(err_);
  EXPECT_EQ(err_[0], 'q');
  EXPECT_EQ(err_[239], 'q');
}

TEST_F(InstancesTest, InterruptReportsProcessingInterrupted) {
  Init();
  Inst_Interrupt_Processing(err_);
  EXPECT_EQ(Read(err_), " Processing Interrupted");
  // The flag outlasts the call that raised it, and the next framed call clears both flag and text.
  EXPECT_TRUE(Err_Flag());
  EXPECT_EQ(Inst_Get_Cursor_Handle(err_), 0);
  EXPECT_EQ(Read(err_), "");
  EXPECT_FALSE(Err_Flag());
}

std::string g_seen;
// The callback is passed as a plain address and cannot capture, hence the global. Throwing gets
// control back to the test, where a return would not.
void Throwing(const char* text) {
  g_seen = text;
  throw std::runtime_error(text);
}

TEST_F(InstancesTest, SwitchToAClosedOrInvalidHandleIsAnInternalError) {
  Init();
  intptr_t cell = reinterpret_cast<intptr_t>(&Throwing);
  // 5 is in range but empty, -1 and 129 lie just outside the table, and 32767 is the largest
  // int16_t.
  const int16_t handles[] = {5, -1, 129, 32767};
  for (int16_t h : handles) {
    Multiplex_Call(36, &cell, nullptr, err_);
    EXPECT_THROW(Inst_Switch_Instance(h, err_), std::runtime_error);
    EXPECT_EQ(g_seen,
              "An Internal Error has occurred. If this reoccurs, contact vendor and quote code: W95Inst-03/" +
                  std::to_string(h));
    EXPECT_EQ(Inst_Current_Handle(), 1);  // nothing changed
  }
}

TEST_F(InstancesTest, SwitchToAClosedHandleWithoutCallbackEndsTheProcess) {
  Init();
  // The statement runs in a child process, so its exit does not end the test binary. Code 10 with
  // 0 turns message boxes off there first.
  EXPECT_EXIT(
      {
        intptr_t off = 0;
        Multiplex_Call(10, &off, nullptr, err_);
        Inst_Switch_Instance(3, err_);
      },
      ::testing::ExitedWithCode(16), "");
}

// A scratch instance starts from the load-time state, keeps its changes and
// errors to itself and gives its slot back; a fatal error in it reaches the
// caller's instance with its text.
TEST_F(InstancesTest, ScratchInstancesLeaveTheCallersAsItWas) {
  EXPECT_EQ(Init(), 1);
  SetWidth(300);
  // Leaves an error in instance 1, to be compared after the scratch work has cleared and replaced
  // its own.
  Err_Raise(313);
  const std::string caller_error = Err_Text_String();
  int16_t seen = 0;
  int16_t seen_width = 0;
  EXPECT_TRUE(Inst_Run_Scratch([&] {
    seen = Inst_Current_Handle();
    seen_width = Width();
    SetWidth(100);
    Err_Clear_Text();
    Err_Raise(326);
  }));
  EXPECT_EQ(Err_Text_String(), caller_error);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(seen_width, kDefaultDisplayLineWidth);
  EXPECT_EQ(Inst_Current_Handle(), 1);
  EXPECT_FALSE(Inst_Slot_In_Use(2));
  EXPECT_EQ(Width(), 300);

  // Cleared first, so that the text and flag found afterwards can only come from the fatal error.
  Err_Clear_Text();
  Err_Set_Flag(false);
  EXPECT_THROW(Inst_Run_Scratch([] { Err_Raise(kErrMemory); }), FatalError);
  EXPECT_EQ(Inst_Current_Handle(), 1);
  EXPECT_FALSE(Inst_Slot_In_Use(2));
  EXPECT_TRUE(Err_Flag());
  EXPECT_NE(Err_Text_String().find("memory"), std::string::npos) << Err_Text_String();
  Err_Clear_Text();
  Err_Set_Flag(false);

  // Every slot taken: the work does not run.
  for (int i = 1; i < kMaxInstances; ++i) ASSERT_EQ(Init(), i + 1);
  // Instance 1 and the 127 just opened fill slots 1 to 128, which leaves none for a scratch
  // instance.
  bool ran = false;
  EXPECT_FALSE(Inst_Run_Scratch([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kelm
