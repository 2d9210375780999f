#include "engine/core/host_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/instance/export_frame.h"
#include "engine/instance/instances.h"
#include "engine/instance/multiplex.h"
#include "platform/win/clock.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace kelm {
namespace {

struct Received {
  plat::MSGID msg;
  bool same_params;
  std::string block;  // all 256 bytes
};

struct Recorder {
  std::vector<Received> got;
  bool interrupt = false;
  char interrupt_err[kErrorTextSize];
};

plat::LRESULT RecordProc(void* ctx, plat::HWND, plat::MSGID msg, plat::WPARAM w, plat::LPARAM l) {
  auto* r = static_cast<Recorder*>(ctx);
  r->got.push_back({msg, w == l, std::string(reinterpret_cast<const char*>(l), kHostBlockSize)});
  if (r->interrupt) Inst_Interrupt_Processing(r->interrupt_err);
  return 0;
}

// The text of a block: after the kind, up to the NUL.
std::string Text(const Received& r) { return std::string(r.block.c_str() + 1); }

class HostMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Inst_Reset_For_Testing();
    window_ = plat::CreateWindow(&RecordProc, &rec_);
    int16_t h = 0;
    Inst_Init_Instance(window_, "C:\\KELM", nullptr, &h, err_);
    ASSERT_EQ(h, 1);
  }
  void TearDown() override {
    Inst_Reset_For_Testing();  // no instance of this test stays current for the next
    plat::DestroyWindow(window_);
  }
  Recorder rec_;
  plat::HWND window_ = 0;
  char err_[kErrorTextSize];
};

TEST_F(HostMessagesTest, StatusThenLineArriveByteExact) {
  Msg_Clear_Status();
  Msg_Line("ABC");
  ASSERT_EQ(rec_.got.size(), 3u);
  for (const auto& r : rec_.got) {
    EXPECT_EQ(r.msg, 256);
    EXPECT_TRUE(r.same_params);
  }
  EXPECT_EQ(rec_.got[0].block.substr(0, 129), "S" + std::string(127, ' ') + '\0');
  EXPECT_EQ(rec_.got[1].block.substr(0, 202), "M" + std::string(200, ' ') + '\0');
  EXPECT_EQ(rec_.got[2].block.substr(0, 202), "MABC" + std::string(197, ' ') + '\0');
  // No status pending any more.
  Msg_Line("D");
  ASSERT_EQ(rec_.got.size(), 4u);
  EXPECT_EQ(Text(rec_.got[3]), "D" + std::string(199, ' '));
}

TEST_F(HostMessagesTest, LongLinesAreSentUnpaddedAndCut) {
  Msg_Line(std::string(230, 'L'));
  Msg_Line(std::string(300, 'Z'));
  ASSERT_EQ(rec_.got.size(), 2u);
  EXPECT_EQ(Text(rec_.got[0]), std::string(230, 'L'));
  EXPECT_EQ(Text(rec_.got[1]), std::string(254, 'Z'));
}

TEST_F(HostMessagesTest, ScreenTextAtColumnZeroAndReportsAndCodes) {
  Msg_Clear_Status();
  Msg_Put_Screen_Text("Hi", 0);
  Msg_Put_Screen_Text("xyz", 127);  // the third character falls beyond 128
  Msg_Line("");
  ASSERT_EQ(rec_.got.size(), 3u);
  EXPECT_EQ(Text(rec_.got[0]), "\x01Hi" + std::string(123, ' ') + "x");

  Msg_Send_Report("rep");
  Msg_Send_Code('C', "stage");
  ASSERT_EQ(rec_.got.size(), 5u);
  EXPECT_EQ(rec_.got[3].block.substr(0, 5), std::string("Rrep\0", 5));
  EXPECT_EQ(rec_.got[4].block.substr(0, 7), std::string("Cstage\0", 7));
}

// A log of the host calls made while it is kept makes them again to the
// byte: the status line's changes included, a report once (not again as the
// code it is sent by), nothing after Stop, and nothing at all once it has
// grown past its size.
TEST_F(HostMessagesTest, ACallLogMakesTheCallsAgainAsTheyWereMade) {
  const auto calls = [] {
    Msg_Clear_Status();
    Msg_Put_Screen_Text("Scan", 0);
    Msg_Line("one");
    Msg_Send_Report("rep");
    const uint8_t data[8] = {2, 0, 0, 0, 7, 0, 0, 0};
    Msg_Send_Data('B', data, sizeof data);
    Msg_Blank_Lines(2);
  };
  std::vector<std::string> first;
  {
    HostCallLog log(1 << 20);
    calls();
    log.Stop();
    Msg_Line("after the stop");
    for (const Received& r : rec_.got) first.push_back(r.block.substr(0, 1 + Text(r).size()));
    first.pop_back();
    rec_.got.clear();
    EXPECT_TRUE(log.Whole());
    log.Make_Again([](const DeferredCall&) { return false; });
    ASSERT_EQ(rec_.got.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
      EXPECT_EQ(rec_.got[i].block.substr(0, first[i].size()), first[i]) << i;
    rec_.got.clear();
    log.Make_Again([](const DeferredCall& c) { return c.kind == DeferredCall::Kind::kSendData; });
    EXPECT_EQ(rec_.got.size(), first.size() - 1);
  }
  rec_.got.clear();
  HostCallLog small(100);
  calls();
  small.Stop();
  rec_.got.clear();
  EXPECT_FALSE(small.Whole());
  small.Make_Again([](const DeferredCall&) { return false; });
  EXPECT_TRUE(rec_.got.empty());
}

TEST_F(HostMessagesTest, NothingIsSentAfterAnErrorOrWithoutHostWindow) {
  Err_Raise(313);
  Msg_Line("x");
  Msg_Send_Report("x");
  EXPECT_TRUE(rec_.got.empty());
  Err_Set_Flag(false);
  Msg_Close_Host();
  Msg_Clear_Status();
  Msg_Line("x");
  EXPECT_TRUE(rec_.got.empty());
}

TEST_F(HostMessagesTest, MessageNumberComesFromCode4) {
  intptr_t cell = 0x1C123;  // low 16 bits only
  Multiplex_Call(4, &cell, nullptr, err_);
  Msg_Line("x");
  ASSERT_EQ(rec_.got.size(), 1u);
  EXPECT_EQ(rec_.got[0].msg, 0xC123);
}

TEST_F(HostMessagesTest, BusyPingsAreRateLimitedOnThe55msClock) {
  plat::TestClock clock(1000 * 55);
  plat::ScopedClock scoped(&clock);
  Msg_Send_Busy();  // no progress window: nothing
  ScopedProgressWindow progress(window_);
  Msg_Send_Busy();  // no find block: nothing
  EXPECT_TRUE(rec_.got.empty());
  Msg_Open_Find_Block();

  Msg_Send_Busy();  // far from the last ping (0)
  ASSERT_EQ(rec_.got.size(), 1u);
  EXPECT_EQ(rec_.got[0].block.substr(0, 2), std::string("B\0", 2));
  clock.Advance(60);  // 55 ms on the tick clock
  Msg_Send_Busy();
  EXPECT_EQ(rec_.got.size(), 1u);
  clock.Advance(60);  // 110 ms since the ping
  Msg_Send_Busy();
  EXPECT_EQ(rec_.got.size(), 2u);
  clock.Advance(110);  // exactly 110 on the tick clock: more than 100
  Msg_Send_Busy();
  EXPECT_EQ(rec_.got.size(), 3u);
  clock.Set(55);  // the clock went back far: pings again
  Msg_Send_Busy();
  EXPECT_EQ(rec_.got.size(), 4u);
}

TEST_F(HostMessagesTest, InterruptFromThePingHandlerStopsTheRunningWork) {
  plat::TestClock clock(55 * 100);
  plat::ScopedClock scoped(&clock);
  rec_.interrupt = true;
  Msg_Open_Find_Block();
  char err[kErrorTextSize];
  int passes = 0;
  // A long export: a loop that pings on every pass and stops at the error flag.
  Api_Run(err, FrameKind::kFull, [&](ApiFrame&) {
    ScopedProgressWindow progress(window_);
    for (passes = 1; passes < 1000; ++passes) {
      clock.Advance(20);
      Msg_Send_Busy();
      if (Err_Flag()) break;
    }
  });
  EXPECT_LT(passes, 1000);
  EXPECT_EQ(rec_.got.size(), 1u);
  EXPECT_EQ(std::string(rec_.interrupt_err), " Processing Interrupted");
  EXPECT_EQ(std::string(err), " Processing Interrupted");
  EXPECT_EQ(Msg_Progress_Window(), 0);
}

}  // namespace
}  // namespace kelm
