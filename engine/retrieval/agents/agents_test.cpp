/*
 * Checks the agents' schedule arithmetic without an agent list or store file: a table of elapsed
 * times for Agent_Is_Due, then texts passed through the time parser and formatter.
 */
#include "engine/retrieval/agents/agents.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

TEST(AgentSchedule, DueOnlyWhenMoreThanTheIntervalHasPassed) {
  struct Case {
    int32_t freq;
    int64_t elapsed;
    bool due;
  };
  // Cases at the edge pin a strict comparison: code 1 is not due after exactly 3600 seconds but is
  // after 3660. Codes 5, 6, 10 and -1 have no interval, so even 999999999 seconds leave them not
  // due.
  const Case cases[] = {
      {1, 61 * 60, true}, {1, 60 * 60, false}, {0, 15 * 60 + 1, true}, {0, 15 * 60, false},
      {2, 240 * 60 + 1, true}, {3, 1440 * 60, false}, {4, 10080 * 60 + 1, true}, {7, 16, true},
      {7, 15, false}, {8, 61, true}, {9, 5 * 60, false}, {6, 999999999, false}, {5, 999999999, false},
      {10, 999999999, false}, {-1, 999999999, false},
  };
  const AgentTime last = 1000000000;
  for (const Case& c : cases)
    EXPECT_EQ(Agent_Is_Due(c.freq, last, last + c.elapsed), c.due) << c.freq << " " << c.elapsed;
}

TEST(AgentSchedule, LastCheckTextsReadBackAsTheyWereWritten) {
  AgentTime t = 0;
  ASSERT_TRUE(Agent_Parse_Time("12/16/26 18:05:09", &t));
  EXPECT_EQ(Agent_Format_Time(t).str(), "12/16/26 18:05:09");
  AgentTime t99 = 0, t4 = 0;
  ASSERT_TRUE(Agent_Parse_Time("01/02/99 00:00:00", &t99));
  ASSERT_TRUE(Agent_Parse_Time("01/02/1999 00:00:00", &t4));
  EXPECT_EQ(t99, t4);
  EXPECT_LT(t99, t);
  // 1899-12-30 is day 0 of the interface's date-time.
  ASSERT_TRUE(Agent_Parse_Time("12/30/1899 12:00:00", &t));
  EXPECT_DOUBLE_EQ(Agent_To_Date_Time(t), 0.5);
  // Each text breaks one rule: empty, month 13, no time, hour 25, a letter, a trailing character,
  // an empty day, minute 60.
  for (const char* bad : {"", "13/01/26 00:00:00", "12/16/26", "12/16/26 25:00:00", "1a/16/26 00:00:00",
                          "12/16/26 00:00:00x", "12//26 00:00:00", "12/16/26 00:60:00"})
    EXPECT_FALSE(Agent_Parse_Time(bad, &t)) << bad;
}

}  // namespace
}  // namespace kelm
