/*
 * Builds journals with chosen stages and moments in temporary folders, then checks the stored
 * keys, the verdict on unfinished runs and the one-line error text. The verdict depends on the
 * indexing lock as well as on the files, so the tests that expect true need a lock that is absent
 * or held elsewhere. Child processes play the other program where the lock is held.
 */
#include "app/program/run_journal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "app/test_support/test_helpers.h"
#include "platform/ini/profile.h"
#include "platform/ipc/named_mutex.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Writes the stages in the given order into a new folder and returns that folder, ready to be
// passed as a list of one.
std::string Journal(const std::vector<std::pair<int, time_t>>& stages) {
  const std::string folder = test::MakeTempDir("journal");
  for (const auto& [stage, when] : stages) WriteRunJournalStage(folder, stage, when);
  return folder;
}

// The tests add even offsets to this: DOS times step by two seconds, so stages two seconds apart
// keep distinct stamps.
constexpr time_t kMorning = 1765789200;  // 2025-12-15 09:00 UTC

TEST(RunJournalTest, EachStageWritesItsKeyInBothSections) {
  const std::string folder = Journal({{rsScanning, kMorning}, {rsFinished, kMorning + 10}});
  const std::string file = folder + "/kelmemail.ini";
  EXPECT_EQ(plat::ProfileKeys(file, "LOG"), (std::vector<std::string>{"SCANNING", "FINISHED"}));
  EXPECT_EQ(plat::ProfileKeys(file, "LOG2"), (std::vector<std::string>{"SCANNING", "FINISHED"}));
  // 2025-12-15 09:00:00: date (45 << 9 | 12 << 5 | 15) high, time (9 << 11) low.
  EXPECT_EQ(plat::ProfileGetInt(file, "LOG", "SCANNING", 0), (((45 << 9) | (12 << 5) | 15) << 16) | (9 << 11));
  // This text is what the C locale and UTC produce for the moment.
  EXPECT_EQ(plat::ProfileGetString(file, "LOG2", "SCANNING"), "12/15/25 09:00:00");
  ClearRunJournal(folder);
  EXPECT_TRUE(plat::ProfileKeys(file, "LOG").empty());
  EXPECT_TRUE(plat::ProfileKeys(file, "LOG2").empty());
}

TEST(RunJournalTest, UnfinishedRunsAreThoseThatPassedDeindexingWithoutFinishing) {
  const struct {
    std::vector<std::pair<int, time_t>> stages;
    bool unfinished;
  } kCases[] = {
      {{{rsScanning, kMorning}, {rsDeindexing, kMorning + 2}}, true},
      {{{rsScanning, kMorning}}, false},
      {{{rsScanning, kMorning}, {rsDeindexing, kMorning + 2}, {rsReading, kMorning + 4}}, true},
      {{{rsScanning, kMorning}, {rsUpdating, kMorning + 6}}, true},
      {{{rsScanning, kMorning}, {rsDeindexing, kMorning + 2}, {rsUpdating, kMorning + 6}, {rsFinished, kMorning + 8}},
       false},
      {{}, false},
  };
  // No lock is created here, so it does not count as free and each journal is really read.
  for (const auto& c : kCases) EXPECT_EQ(HasUnfinishedIndexRun(Journal(c.stages)), c.unfinished);
}

TEST(RunJournalTest, AListIsReadUntilAnUnfinishedRunOrAnEmptyField) {
  const std::string done = Journal({{rsScanning, kMorning}, {rsFinished, kMorning + 2}});
  const std::string broken = Journal({{rsScanning, kMorning}, {rsDeindexing, kMorning + 2}});
  EXPECT_TRUE(HasUnfinishedIndexRun(done + "," + broken));
  // The empty field ends the list before the broken folder is reached.
  EXPECT_FALSE(HasUnfinishedIndexRun(done + ",," + broken));
}

TEST(RunJournalTest, TheLockIsFreeOnlyWhenItExistsAndCanBeTaken) {
  const std::string broken = Journal({{rsScanning, kMorning}, {rsDeindexing, kMorning + 2}});
  EXPECT_FALSE(IndexingMutexFree());  // nobody has it open
  plat::NamedMutex open;
  ASSERT_TRUE(open.Create(kIndexingMutexName));
  // The lock now exists and nobody holds it, which is the one state that counts as free.
  EXPECT_TRUE(IndexingMutexFree());
  EXPECT_FALSE(HasUnfinishedIndexRun(broken));  // the journals are not read
  ASSERT_TRUE(open.TryAcquire());
  // Asked from a child, so that the lock is held by another process from the asker's view.
  EXPECT_TRUE(test::InChild([] { return !IndexingMutexFree(); }));
  // The same journal that gave false above now gives true: only the state of the lock has changed.
  EXPECT_TRUE(test::InChild([&] { return HasUnfinishedIndexRun(broken); }));
  open.Release();
  EXPECT_TRUE(test::InChild([] { return IndexingMutexFree(); }));
}

TEST(RunJournalTest, ErrorsAreRecordedOnOneLine) {
  const std::string folder = Journal({{rsScanning, kMorning}});
  WriteRunJournalError(folder, "Disk full\r\n[Injected=line]");
  const std::string file = folder + "/kelmemail.ini";
  // The carriage return and the line feed each became a blank, hence two of them.
  EXPECT_EQ(plat::ProfileGetString(file, "LOG2", "ERROR"), "Disk full  [Injected=line]");
  // No third section appears, so the bracketed text stayed part of the value.
  EXPECT_EQ(plat::ProfileSections(file), (std::vector<std::string>{"LOG", "LOG2"}));
}

}  // namespace
}  // namespace kelm
