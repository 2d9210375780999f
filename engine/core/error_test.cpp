/*
 * Checks how errors are composed, stored and, for fatal codes, carried to the host. The fixture
 * gives each test its own state set, while the callback's copy of the text lives in a global. The
 * tests move from Err_Compose alone, through raising errors and reading back the stored bytes, to
 * fatal codes, where the test itself catches FatalError and calls Err_Finish_Fatal, as the
 * outermost export frame does.
 */
#include "engine/core/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/instance_state.h"

namespace kelm {
namespace {

class ErrorTest : public ::testing::Test {
 protected:
  // The set has to be current first, because Err_Clear_Text works on the current instance's text.
  void SetUp() override { SetCurrentStateSet(&set_); Err_Clear_Text(); }
  // Detaches the set before set_ is destroyed with the fixture, so the current pointer does not
  // outlive it.
  void TearDown() override { SetCurrentStateSet(nullptr); }
  // Takes all 240 bytes by length, since a full text has no NUL to stop at; Err_Text_String would
  // hide the NUL and the blanks after it.
  std::string Stored() const { return std::string(Err_Text(), kErrorTextSize); }
  StateSet set_;
};

struct ComposeCase {
  int16_t code;
  const char* detail;
  bool prefix_always;
  const char* expected;
};

// The rows pin the prefix to the code: 599 goes without "ERROR: " and 600 has it, unless the
// switch forces it on. The message keeps its own leading blank, hence two blanks after the colon;
// 2004 has neither prefix nor blank. A code without a message is shown as four hexadecimal digits
// of its 16 bits, so 2013 gives $07DD and -1 gives $FFFF.
TEST_F(ErrorTest, TextsComposeExactly) {
  const ComposeCase cases[] = {
      {313, "", false, " No references satisfied your search terms"},
      {2005, "", false, "ERROR:  Common Word File KELM.CWD not found"},
      {200, "Processing Interrupted", false, " Processing Interrupted"},
      {2000, "No database open", false, "ERROR:  No database open"},
      {200, "", false, " "},
      {242, "", false, " Error Code $00F2"},
      {2013, "", false, "ERROR:  Error Code $07DD"},
      {-1, "", false, " Error Code $FFFF"},
      {599, "", false, " Error Code $0257"},
      {600, "X", false, "ERROR:  Unrecognized Command Line Parameter: X"},
      {304, "foo", false, " Expected closing bracket, not: foo"},
      {315, "", false, " Incomplete NEAR-BY (\"//\") operator"},
      {2004, "HrVm-06",
       false, "An Internal Error has occurred. If this reoccurs, contact vendor and quote code: HrVm-06"},
      {2020, "", false,
       "ERROR:  This index was created using a different version of KELM. \n\r\n\rPlease use the REINDEX utility "
       "to adjust the indexes for the version of KELM you are running."},
      {313, "", true, "ERROR:  No references satisfied your search terms"},
      {200, "x", true, "ERROR:  x"},
  };
  for (const auto& c : cases) {
    // Set for every row, so that no row depends on the one before it.
    Err_Set_Error_Prefix_Always(c.prefix_always);
    EXPECT_EQ(Err_Compose(c.code, c.detail).str(), c.expected) << "code " << c.code;
  }
}

TEST_F(ErrorTest, CompositionIsCutAt255) {
  const std::string detail(300, 'd');
  ShortString t = Err_Compose(313, detail);
  EXPECT_EQ(t.size(), 255u);
  // The message with its blank takes 42 characters and ": " two more, which leaves room for 211 of
  // the 300 detail characters.
  EXPECT_EQ(t.str().substr(0, 44), " No references satisfied your search terms: ");
}

TEST_F(ErrorTest, FirstErrorWinsAndEveryErrorSetsTheFlag) {
  EXPECT_TRUE(Err_Text_Empty());
  EXPECT_FALSE(Err_Flag());
  Err_Raise(313);
  EXPECT_TRUE(Err_Flag());
  // Lowering the flag by hand proves that the second error raises it again, even though its text
  // is dropped in favour of the first.
  Err_Set_Flag(false);
  Err_Raise(2000, "second");
  EXPECT_TRUE(Err_Flag());
  EXPECT_EQ(Err_Text_String(), " No references satisfied your search terms");
  // Blank-filled after the NUL.
  const std::string s = Stored();
  // The text fills bytes 0 to 41, so the NUL stands at 42 and 197 blanks follow.
  EXPECT_EQ(s[42], '\0');
  EXPECT_EQ(s.substr(43), std::string(240 - 43, ' '));
}

TEST_F(ErrorTest, StoringCutsAt240) {
  // 1 blank + 249 characters = 250: stored as its first 240, no NUL.
  Err_Raise(200, std::string(249, 'a'));
  const std::string s = Stored();
  EXPECT_EQ(s, " " + std::string(239, 'a'));
  EXPECT_EQ(Err_Text_String().size(), 240u);

  // 239 characters keep their NUL in the last byte.
  Err_Clear_Text();
  Err_Raise(200, std::string(238, 'b'));
  EXPECT_EQ(Stored()[239], '\0');
  EXPECT_EQ(Err_Text_String(), " " + std::string(238, 'b'));
}

// A fatal text goes in front of the earlier one instead of losing to it, with a single blank
// between "preceded by" and the earlier message. The exception must carry the same text as the
// buffer.
TEST_F(ErrorTest, FatalErrorAfterAnEarlierOneIsStoredWithPrecededBy) {
  Err_Raise(313);
  try {
    Err_Internal("HrVm-06");
    FAIL() << "fatal code returned";
  } catch (const FatalError& e) {
    const std::string expected =
        "An Internal Error has occurred. If this reoccurs, contact vendor and quote code: HrVm-06  preceded by "
        "No references satisfied your search terms";
    EXPECT_EQ(e.code(), kErrInternal);
    EXPECT_EQ(std::string(e.what()), expected);
    EXPECT_EQ(Err_Text_String(), expected);
  }
}

TEST_F(ErrorTest, PrecededByIsCutAt240AndLeavesTheRest) {
  Err_Raise(200, std::string(200, 'p'));
  try {
    Err_Report(kErrMemory, std::string(150, 'm'));
  } catch (const FatalError& e) {
    const std::string s = Stored();
    // The head is 29 + 150 + 14 = 193 characters long, so only 47 of the 200 earlier characters
    // still fit into the 240.
    const std::string head = "ERROR:  Insufficient memory: " + std::string(150, 'm') + "  preceded by ";
    EXPECT_EQ(s.substr(0, head.size()), head);
    EXPECT_EQ(s.substr(head.size()), std::string(240 - head.size(), 'p'));
    EXPECT_EQ(std::string(e.what()), s);
  }
}

TEST_F(ErrorTest, FatalTextAloneIsStoredAndThrown) {
  EXPECT_THROW(Err_Report(kErrMemory, {}), FatalError);
  EXPECT_EQ(Err_Text_String(), "ERROR:  Insufficient memory");
}

std::string g_callback_text;
// Throwing is how a host leaves the export; here it also keeps Err_Finish_Fatal from ending the
// test process.
void RecordingCallback(const char* text) {
  g_callback_text = text;
  throw std::runtime_error("host");
}

TEST_F(ErrorTest, DatePrefixReachesTheCallbackButNotTheStoredText) {
  Err_Set_Date_Prefix(true);
  Err_Set_Callback(&RecordingCallback);
  try {
    Err_Internal("W95Inst-01");
  } catch (const FatalError& e) {
    EXPECT_THROW(Err_Finish_Fatal(e), std::runtime_error);
  }
  const std::string text = "An Internal Error has occurred. If this reoccurs, contact vendor and quote code: W95Inst-01";
  EXPECT_EQ(Err_Text_String(), text);
  // The separator "  -  " is 5 characters long, so anything beyond text.size() + 5 must be the
  // date and time. Only the tail is compared, because the lead changes with the clock.
  ASSERT_GT(g_callback_text.size(), text.size() + 5);
  const std::string tail = "  -  " + text;
  EXPECT_EQ(g_callback_text.substr(g_callback_text.size() - tail.size()), tail);
  EXPECT_NE(g_callback_text.find_first_of("0123456789"), std::string::npos);  // a date and time lead
}

TEST_F(ErrorTest, WithoutDatePrefixTheCallbackGetsTheStoredText) {
  Err_Set_Callback(&RecordingCallback);
  try {
    Err_Report(kErrMemory, {});
  } catch (const FatalError& e) {
    EXPECT_THROW(Err_Finish_Fatal(e), std::runtime_error);
  }
  EXPECT_EQ(g_callback_text, "ERROR:  Insufficient memory");
}

void ReturningCallback(const char* text) { g_callback_text = text; }

// EXPECT_EXIT runs the block in a child process, so the exit does not end the test run, and what
// the callback records there is not seen here.
TEST_F(ErrorTest, ACallbackThatReturnsEndsTheProcessWith16) {
  EXPECT_EXIT(
      {
        Err_Set_Callback(&ReturningCallback);
        try {
          Err_Internal("T-1");
        } catch (const FatalError& e) {
          Err_Finish_Fatal(e);
        }
      },
      ::testing::ExitedWithCode(16), "");
}

TEST_F(ErrorTest, NoCallbackAndNoBoxesEndsTheProcessWith16) {
  // With boxes off and no callback set, nothing is left to show the text, and the process end
  // follows directly.
  EXPECT_EXIT(
      {
        Err_Set_Message_Boxes(false);
        try {
          Err_Internal("T-2");
        } catch (const FatalError& e) {
          Err_Finish_Fatal(e);
        }
      },
      ::testing::ExitedWithCode(16), "");
}

// Err_Message gives an empty text for both 200 and 242, so only Err_Has_Message can tell an empty
// message from none.
TEST_F(ErrorTest, MessageTableHoldsTheEmptyDetailOnlyCodes) {
  EXPECT_TRUE(Err_Has_Message(200));
  EXPECT_TRUE(Err_Has_Message(2000));
  EXPECT_EQ(Err_Message(200), "");
  EXPECT_FALSE(Err_Has_Message(242));
  EXPECT_EQ(Err_Message(649), "This portion of index currently changing - try again soon");
}

}  // namespace
}  // namespace kelm
