/*
 * Checks the parser against a table of texts, then takes the setting through its three sources in
 * one fixed sequence, where each step builds on what the steps before left in the store and the
 * environment. The sequence ends by deleting both stored values.
 */
#include "platform/registry/worker_count.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry/registry.h"

namespace kelm::plat {
namespace {

TEST(WorkerCountTest, OnlyAPositiveCountCounts) {
  const struct {
    const char* text;
    int32_t want;
  } cases[] = {
      {"1", 1},        {"8", 8},       {" 4\t", 4},  {"0012", 12},   {"", 0},
      {"0", 0},        {"-1", 0},      {"+2", 0},    {"2x", 0},      {"x2", 0},
      {"2 3", 0},      {"1.5", 0},     {"  ", 0},    {"99999999999999999999", 1000000},
  };
  for (const auto& c : cases) EXPECT_EQ(Worker_Count_Parse(c.text), c.want) << '"' << c.text << '"';
}

// Writes the setting into one root, or deletes it there when text is null. A failed ASSERT leaves
// only this helper, not the calling test.
void SetValue(RegRoot root, const char* text) {
  RegKey key;
  ASSERT_EQ(key.Create(root, kWorkerCountKey, kRegAllAccess), kRegOk);
  if (text) key.WriteString(kWorkerCountValue, text);
  else key.DeleteValue(kWorkerCountValue);
}

// The environment wins over the user's setting, the user's over the machine's;
// a setting that is no count is passed over as if absent.
TEST(WorkerCountTest, EnvironmentThenUserThenMachine) {
  unsetenv(kWorkerCountEnv);
  EXPECT_EQ(Worker_Count_Setting(), 0) << "nothing set: the machine decides";
  SetValue(RegRoot::kLocalMachine, "3");
  EXPECT_EQ(Worker_Count_Setting(), 3);
  SetValue(RegRoot::kCurrentUser, "1");
  EXPECT_EQ(Worker_Count_Setting(), 1);
  setenv(kWorkerCountEnv, "6", 1);
  EXPECT_EQ(Worker_Count_Setting(), 6);
  setenv(kWorkerCountEnv, "many", 1);
  EXPECT_EQ(Worker_Count_Setting(), 1) << "a variable that is no count is not set";
  unsetenv(kWorkerCountEnv);
  SetValue(RegRoot::kCurrentUser, "one");
  // "one" parses to 0, so the user root is passed over and the machine's 3 shows again.
  EXPECT_EQ(Worker_Count_Setting(), 3);
  {
    RegKey key;  // a DWORD does as well as a text
    ASSERT_EQ(key.Create(RegRoot::kCurrentUser, "software\\quorvel\\kelm\\6.0\\options", kRegAllAccess), kRegOk);
    // This is the same value as Threads, so the DWORD replaces the text "one".
    key.WriteDword("THREADS", 2);
  }
  EXPECT_EQ(Worker_Count_Setting(), 2) << "names ignore case";
  SetValue(RegRoot::kCurrentUser, nullptr);
  SetValue(RegRoot::kLocalMachine, nullptr);
  EXPECT_EQ(Worker_Count_Setting(), 0);
}

}  // namespace
}  // namespace kelm::plat
