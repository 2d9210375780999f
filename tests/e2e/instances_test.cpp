// The instance model and the error frame through the shared engine's exports.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "kelm632.h"

namespace {

// Exercises several engine instances in one process: each keeps its own width, closed slots are
// given out again, and errors reach the host as a text, as an exception from its callback or as
// the end of the process. Init returns the new instance's number, or 0 when refused, and the calls
// after it act on the current instance until Switch_Instance changes that. Read stops at a NUL or
// at the buffer's size, then drops the blank padding at the end only.
std::string Read(const char* err) {
  size_t n = 0;
  while (n < KELM_ERROR_TEXT_SIZE && err[n]) ++n;
  while (n > 0 && err[n - 1] == ' ') --n;
  return std::string(err, n);
}

int16_t Init() {
  char err[KELM_ERROR_TEXT_SIZE];
  TInstanceInfo info{};
  int16_t h = -1;
  Init_Instance(0, "C:\\KELM", &info, &h, err);
  return h;
}

intptr_t Width() {
  char err[KELM_ERROR_TEXT_SIZE];
  // A cell of 0 asks for the current width, which comes back in the same cell; the tests pass a
  // nonzero cell to set it.
  intptr_t cell = 0;
  KELM_Multiplex(3, &cell, nullptr, err);
  return cell;
}

// Every case starts from a process without instances and leaves it so, for
// the cases after it in the same process.
class EngineInstances : public ::testing::Test {
 protected:
  // Switching to a free slot is a fatal error: the free ones are taken first,
  // then every slot is closed.
  void TearDown() override {
    char err[KELM_ERROR_TEXT_SIZE];
    while (Init() > 0) {
    }
    for (int16_t i = 1; i <= KELM_MAX_INSTANCES; ++i) {
      Switch_Instance(i, err);
      Close_Instance(err);
    }
  }
};

TEST_F(EngineInstances, HundredTwentyEightAreIsolatedAndThe129thIsRefused) {
  char err[KELM_ERROR_TEXT_SIZE];
  for (int16_t i = 1; i <= KELM_MAX_INSTANCES; ++i) {
    ASSERT_EQ(Init(), i);
    // Every instance gets a different width, 157 for instance 7, so a value shared between
    // instances would show up in the loop below.
    intptr_t w = 150 + i;
    KELM_Multiplex(3, &w, nullptr, err);
  }
  // Starts at a value that is neither 0 nor a free handle, so the 0 checked below must have been
  // written by the export.
  int16_t h = 9;
  TInstanceInfo info{};
  Init_Instance(0, "C:\\KELM", &info, &h, err);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(Read(err), "ERROR:  KELM32.DLL is being used by too many program instances");

  for (int16_t i = 1; i <= KELM_MAX_INSTANCES; ++i) {
    Switch_Instance(i, err);
    ASSERT_EQ(Read(err), "");
    ASSERT_EQ(Width(), 150 + i);
  }
  Switch_Instance(7, err);
  Close_Instance(err);
  Switch_Instance(3, err);
  Close_Instance(err);
  // Slot 7 was closed before slot 3, yet 3 is given out first, so slots are not reused in the
  // order they were closed.
  EXPECT_EQ(Init(), 3);
  // The earlier instance 3 had width 153; 144 shows that a reused slot does not inherit its
  // predecessor's setting.
  EXPECT_EQ(Width(), 144);
  EXPECT_EQ(Init(), 7);

}

TEST_F(EngineInstances, SmallExportsAnswerThroughTheInstance) {
  char err[KELM_ERROR_TEXT_SIZE];
  ASSERT_EQ(Init(), 1);
  FTP_load_winInet(err);
  EXPECT_EQ(Read(err), "");
  // Nothing listens on port 1 of the loopback: the connection fails with its text.
  EXPECT_EQ(FTP_Assert_Connection("127.0.0.1", "ann", "secret", 1, err), 0);
  EXPECT_EQ(Read(err), "ERROR:  FTP Connection Failed");
  FTPFinalise(err);
  EXPECT_EQ(Read(err), "");
  KELM_Multiplex(40, nullptr, nullptr, err);
  EXPECT_EQ(Read(err), "ERROR:  KELM_Multiplex code 40: parameter cell missing");
  EXPECT_EQ(Get_Cursor_Handle(err), 0);
  EXPECT_EQ(Read(err), "");
}

struct HostException : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void ThrowingCallback(const char* text) { throw HostException(text); }

TEST_F(EngineInstances, TheCallbacksExceptionLeavesTheExportAndTheInstanceGoesOn) {
  char err[KELM_ERROR_TEXT_SIZE];
  ASSERT_EQ(Init(), 1);
  intptr_t cb = reinterpret_cast<intptr_t>(&ThrowingCallback);
  KELM_Multiplex(36, &cb, nullptr, err);
  try {
    // Only instance 1 exists, so slot 9 is free and switching to it is fatal; the slot number ends
    // the quoted code.
    Switch_Instance(9, err);
    FAIL() << "no exception";
  } catch (const HostException& e) {
    EXPECT_STREQ(e.what(),
                 "An Internal Error has occurred. If this reoccurs, contact vendor and quote code: W95Inst-03/9");
  }
  // The text is in err even though the call never returned normally, so a host can read it after
  // catching.
  EXPECT_EQ(Read(err), "An Internal Error has occurred. If this reoccurs, contact vendor and quote code: W95Inst-03/9");
  intptr_t current = 0;
  KELM_Multiplex(40, &current, nullptr, err);
  EXPECT_EQ(Read(err), "");
  // The failed switch leaves instance 1 current and usable.
  EXPECT_EQ(current, 1);
}

TEST_F(EngineInstances, WithoutCallbackAndBoxesOffAFatalErrorEndsTheProcessWith16) {
  // The statement runs in a child process, so neither its instance nor the setting it turns off
  // reaches the tests that follow.
  EXPECT_EXIT(
      {
        char err[KELM_ERROR_TEXT_SIZE];
        Init();
        intptr_t off = 0;
        KELM_Multiplex(1010, &off, nullptr, nullptr);
        Switch_Instance(200, err);
      },
      ::testing::ExitedWithCode(16), "");
}

TEST_F(EngineInstances, InterruptFromTheHostGivesProcessingInterrupted) {
  char err[KELM_ERROR_TEXT_SIZE];
  ASSERT_EQ(Init(), 1);
  Interrupt_Processing(err);
  // The leading blank belongs to the engine's text; Read trims only the end.
  EXPECT_EQ(Read(err), " Processing Interrupted");
}

}  // namespace
