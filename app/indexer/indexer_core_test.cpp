// The indexer's runs against the stand-in engine.
#include "app/indexer/indexer_core.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QSystemTrayIcon>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "app/indexer/indexer_main_form.h"
#include "app/program/program_messages.h"
#include "app/program/program_settings.h"
#include "app/program/run_journal.h"
#include "app/program/user_folders.h"
#include "app/test_support/fake_engine.h"
#include "app/test_support/search_window_stub.h"
#include "app/test_support/test_helpers.h"
#include "kelm632.h"
#include "platform/ini/profile.h"
#include "platform/ipc/named_mutex.h"
#include "platform/registry/registry.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Reads the key names of the "LOG" section of the journal in the given index folder. The tests
// compare the list as a whole, so the steps recorded and their order both count. SetUp clears the
// journals, so an empty list means that the test's own run wrote no step there.
std::vector<std::string> LogKeys(const std::string& folder) {
  return plat::ProfileKeys(RunJournalPath(folder), "LOG");
}

// Gives each test a reset engine script, an emptied settings store and two mail stores ready for
// indexing, and gathers what the core logs and reports in log_ and failures_. IndexerCore takes
// its hooks by value, so a test must set its own entries in hooks_ before it builds the core; a
// later change would not reach it.
class IndexerCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    plat::RegDeleteKey(plat::RegRoot::kCurrentUser, kSettingsKey);  // the default schedule, whatever ran before
    // Each test reads the schedule and switches of a fresh settings store.
    std::error_code ec;
    // KELM_SETTINGS_DIR must be set before the tests start, since the result of getenv goes
    // straight into a path. With the error code passed in, a failed removal throws nothing.
    std::filesystem::remove_all(std::getenv("KELM_SETTINGS_DIR"), ec);
    std::filesystem::create_directories(std::getenv("KELM_SETTINGS_DIR"));
    // These messages are replayed on each engine run, so with two stores one kind reaches the
    // progress hook twice. A test that needs another course assigns run_messages anew.
    for (const char* kind : {"A", "B", "C", "D", "E", "F", "G", "H"}) fake::GetScript().run_messages.push_back({kind[0], ""});
    for (const char* store : {kOutlookStore, kOutlookExpressStore}) {
      const std::string f = GetIndexFolder(store);
      // The core runs "UPDATE" on a store only when its folder holds both files. The journal is
      // cleared as well, so that keys left by an earlier test cannot satisfy or spoil the checks
      // on "LOG" and "LOG2".
      test::WriteFile(f + "KELM.CFG", "Version 6\r\nNAME x\r\n");
      test::WriteFile(f + "KELM.MAL", "[KELM MAPI]\r\nFolders=*\r\n");
      ClearRunJournal(f);
    }
    hooks_.log = [this](const std::string& line) { log_.push_back(line); };
    hooks_.store_failed = [this](const std::string& store, const std::string& error) {
      failures_.push_back(store + ": " + error);
    };
  }

  IndexerCore::Hooks hooks_;
  std::vector<std::string> log_, failures_;
};

TEST_F(IndexerCoreTest, ARunUpdatesEveryStoreWithItsJournalAndNotices) {
  test::SearchWindowStub search;
  bool lock_held_during_run = false;
  hooks_.progress = [&](char kind) {
    // This process holds the lock during the run, so the question is put through InChild, as
    // another program would ask it. The variable is assigned at each 'E', so the value checked
    // below is that of the last store run.
    if (kind == 'E') lock_held_during_run = test::InChild([] { return !IndexingMutexFree(); });
  };
  IndexerCore core(hooks_);
  ASSERT_TRUE(core.UpdateAllIndexes());
  EXPECT_TRUE(lock_held_during_run);
  EXPECT_TRUE(test::InChild([] {  // released after the run
    plat::NamedMutex m;
    return m.Create(kIndexingMutexName) && m.TryAcquire();
  }));
  // The eight messages A to H of the script end up as five journal keys, in this order, for either
  // store.
  const std::vector<std::string> all = {"SCANNING", "DEINDEXING", "READING", "UPDATING", "FINISHED"};
  EXPECT_EQ(LogKeys(GetIndexFolder(kOutlookStore)), all);
  EXPECT_EQ(LogKeys(GetIndexFolder(kOutlookExpressStore)), all);
  const auto runs = fake::Calls("ZUD_Function");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NE(runs[0].find("UPDATE"), std::string::npos);
  EXPECT_NE(runs[0].find("/Outlook"), std::string::npos);
  EXPECT_NE(runs[1].find("/Outlook Express"), std::string::npos);
  EXPECT_EQ(fake::LiveInstances(), 0);  // each store's engine was closed
  // The notices are waited for rather than read at once. There is one pair for the whole run, not
  // one per store: two stores still give two messages, the start first and the finish last.
  ASSERT_TRUE(test::WaitFor([&] { return search.messages().size() == 2; }));
  EXPECT_EQ(search.messages(), (std::vector<MSGID>{WM_INDEXRUNSTARTING, WM_INDEXRUNFINISHED}));
  EXPECT_TRUE(failures_.empty());
}

TEST_F(IndexerCoreTest, WithTheLockHeldElsewhereNoRunStarts) {
  // A second mutex object of the same name plays the other program. The run must be refused before
  // it reaches the engine or the journal, which is why both are checked to be untouched.
  plat::NamedMutex other;
  ASSERT_TRUE(other.Create(kIndexingMutexName));
  ASSERT_TRUE(other.TryAcquire());
  IndexerCore core(hooks_);
  EXPECT_FALSE(core.UpdateAllIndexes());
  EXPECT_TRUE(fake::Calls("ZUD_Function").empty());
  EXPECT_TRUE(LogKeys(GetIndexFolder(kOutlookStore)).empty());
}

TEST_F(IndexerCoreTest, AStoreWithoutItsMailFileIsSkipped) {
  // KELM.CFG stays in place, so one missing file is enough to skip the store. A skip is no
  // failure: the run still returns true and the other store makes the single engine call.
  unlink((GetIndexFolder(kOutlookExpressStore) + "KELM.MAL").c_str());
  IndexerCore core(hooks_);
  ASSERT_TRUE(core.UpdateAllIndexes());
  EXPECT_EQ(fake::Calls("ZUD_Function").size(), 1u);
  EXPECT_TRUE(LogKeys(GetIndexFolder(kOutlookExpressStore)).empty());
  EXPECT_NE(std::find(log_.begin(), log_.end(),
                      "Outlook Express: skipped, no KELM.CFG and KELM.MAL in " + GetIndexFolder(kOutlookExpressStore)),
            log_.end());
}

TEST_F(IndexerCoreTest, ASecondRunDuringARunIsRefused) {
  // The hook must exist before the core does, so it reaches the core through this pointer, which
  // is set before the run starts. The call at 'C' comes from inside the run, and the core must
  // refuse it instead of starting a second engine run.
  IndexerCore* self = nullptr;
  int refused = 0;
  hooks_.progress = [&](char kind) {
    if (kind == 'C' && !self->UpdateAllIndexes()) ++refused;
  };
  IndexerCore core(hooks_);
  self = &core;
  EXPECT_TRUE(core.UpdateAllIndexes());
  EXPECT_EQ(refused, 2);  // once per store
  EXPECT_EQ(fake::Calls("ZUD_Function").size(), 2u);
}

TEST_F(IndexerCoreTest, AFailedRunIsRecordedAndReported) {
  // The run breaks off after 'C' with an engine error. UpdateAllIndexes still returns true,
  // because that result says that a run took place, not that each store succeeded; the failure
  // shows in the journal's "ERROR" key, the store_failed hook and the log, while "FINISHED" stays
  // unset.
  fake::GetScript().run_messages = {{'A', ""}, {'C', ""}};
  fake::GetScript().errors["ZUD_Function"] = "Disk full";
  IndexerCore core(hooks_);
  core.stores = {kOutlookStore};
  EXPECT_TRUE(core.UpdateAllIndexes());
  const std::string f = GetIndexFolder(kOutlookStore);
  EXPECT_EQ(plat::ProfileGetString(RunJournalPath(f), "LOG2", "ERROR"), "Disk full");
  EXPECT_EQ(plat::ProfileGetString(RunJournalPath(f), "LOG", "FINISHED"), "");
  EXPECT_EQ(failures_, (std::vector<std::string>{"Outlook: Disk full"}));
  EXPECT_NE(std::find(log_.begin(), log_.end(), "Outlook: index update failed: Disk full"), log_.end());
}

// A run that finished but could not read a source is no quiet success: its
// journal finishes and says what was not read, the log and the tray say it.
TEST_F(IndexerCoreTest, ARunThatCouldNotReadASourceIsRecordedAndReported) {
  std::string count(7, '\0');
  count[0] = KELM_SCAN_SOURCES_NOT_READ;
  count[4] = 1;  // one source
  const std::string line = "Not read whole - 1 source, its indexed documents kept: E-Mail: no mail folder";
  // The text that follows the count in 'B' is the one to be recorded. The further 'M' with "later"
  // checks that a message after it does not take its place in the journal or the report.
  fake::GetScript().run_messages = {{'A', ""}, {'E', ""}, {'B', count}, {'M', line}, {'M', "later"}};
  std::vector<std::string> not_read;
  hooks_.store_not_read = [&](const std::string& store, const std::string& l) { not_read.push_back(store + ": " + l); };
  IndexerCore core(hooks_);
  core.stores = {kOutlookStore};
  EXPECT_TRUE(core.UpdateAllIndexes());
  // The same script is run a second time through the single store call, which reports the unread
  // source by returning false where the run over the stores returned true. These two runs are why
  // not_read holds the line twice below.
  EXPECT_FALSE(core.UpdateMailStoreIndex(kOutlookStore));
  const std::string f = GetIndexFolder(kOutlookStore);
  // An unread source sits between success and failure: "FINISHED" and "NOT READ" are both set,
  // "ERROR" is not, and store_failed is never called.
  EXPECT_NE(plat::ProfileGetString(RunJournalPath(f), "LOG", "FINISHED"), "");
  EXPECT_EQ(plat::ProfileGetString(RunJournalPath(f), "LOG2", "NOT READ"), line);
  EXPECT_EQ(plat::ProfileGetString(RunJournalPath(f), "LOG2", "ERROR"), "");
  EXPECT_EQ(not_read, (std::vector<std::string>{"Outlook: " + line, "Outlook: " + line}));
  EXPECT_TRUE(failures_.empty());
  EXPECT_NE(std::find(log_.begin(), log_.end(), "Outlook: index updated, but not every source was read: " + line),
            log_.end());
  // The next whole run says nothing of it.
  fake::GetScript().run_messages = {{'A', ""}, {'E', ""}};
  not_read.clear();
  // Neither the count of unread sources nor the "NOT READ" key may carry over from the run before,
  // or a run that read everything would be reported as incomplete.
  EXPECT_TRUE(core.UpdateMailStoreIndex(kOutlookStore));
  EXPECT_TRUE(not_read.empty());
  EXPECT_EQ(plat::ProfileGetString(RunJournalPath(f), "LOG2", "NOT READ"), "");
}

TEST_F(IndexerCoreTest, TheTimerStartsTheRunWhenItIsDue) {
  // The hook captures this variable by reference, so assigning to it moves the core's clock. The
  // default schedule has its run at 9:00: the tick at 8:59 starts nothing, the one at 9:00:30 runs
  // both stores and moves the next run to 9:00 on the 15th, and a further tick at the same moment
  // finds nothing due.
  TDateTime now = EncodeDateTime(2026, 12, 14, 8, 59, 0);
  hooks_.now = [&] { return now; };
  IndexerCore core(hooks_);
  core.LoadSettings();
  // TDateTime counts in days, so 1e-9 allows a difference of less than a tenth of a millisecond.
  EXPECT_NEAR(core.next_run(), EncodeDateTime(2026, 12, 14, 9, 0), 1e-9);
  core.Tick();
  EXPECT_TRUE(fake::Calls("ZUD_Function").empty());
  now = EncodeDateTime(2026, 12, 14, 9, 0, 30);
  core.Tick();
  EXPECT_EQ(fake::Calls("ZUD_Function").size(), 2u);
  EXPECT_NEAR(core.next_run(), EncodeDateTime(2026, 12, 15, 9, 0), 1e-9);
  core.Tick();
  EXPECT_EQ(fake::Calls("ZUD_Function").size(), 2u);
}

TEST_F(IndexerCoreTest, NothingRunsWhileOffOrSuspendedAndAResumeCatchesUpTwoMinutesLater) {
  // The run is due at 9:00 and the system sleeps from 8:00 to 11:00. A tick while suspended starts
  // nothing, the resume moves the overdue run to 11:02, the tick at 11:00 is still too early, and
  // the one at 11:02:30 runs both stores.
  TDateTime now = EncodeDateTime(2026, 12, 14, 8, 0);
  hooks_.now = [&] { return now; };
  IndexerCore core(hooks_);
  core.LoadSettings();
  core.Suspend();
  now = EncodeDateTime(2026, 12, 14, 11, 0);
  core.Tick();
  EXPECT_TRUE(fake::Calls("ZUD_Function").empty());
  core.Resume();
  EXPECT_NEAR(core.next_run(), EncodeDateTime(2026, 12, 14, 11, 2), 1e-9);
  core.Tick();
  EXPECT_TRUE(fake::Calls("ZUD_Function").empty());
  now = EncodeDateTime(2026, 12, 14, 11, 2, 30);
  core.Tick();
  EXPECT_EQ(fake::Calls("ZUD_Function").size(), 2u);
  {
    // The inner block ends the batch before LoadSettings reads the switch. Six days later a tick
    // still makes no engine call, so the count stays at 2.
    SettingsBatch batch;
    WriteSettingBool("IndexerAuto", false);
  }
  core.LoadSettings();
  now = EncodeDateTime(2026, 12, 20, 11, 0);
  core.Tick();
  EXPECT_EQ(fake::Calls("ZUD_Function").size(), 2u);
}

// Exit chosen while a run is inside the engine ends the program after it.
TEST_F(IndexerCoreTest, ExitDuringARunQuitsAfterIt) {
  TKELMemailIndexerMainForm::Options options;
  options.use_tray = false;
  TKELMemailIndexerMainForm form(options);
  int quits = 0;
  bool running_at_quit = true;
  // Setting on_quit keeps Quit from ending the test's own application. running_at_quit starts as
  // true, so the check below also fails if the handler is never called.
  form.on_quit = [&] {
    ++quits;
    running_at_quit = form.core().running();
  };
  fake::GetScript().run_messages = {{'A', ""}, {'C', ""}, {'E', ""}, {'G', ""}};
  // The exit arrives as the indexer's message 1045, posted from a timer
  // that fires while the run processes events.
  bool posted = false;
  auto* probe = new QTimer(&form);
  QObject::connect(probe, &QTimer::timeout, [&] {
    if (!posted && form.core().running()) posted = PostToIndexer(WM_CLOSEINDEXER);
  });
  // An interval of 0 makes the probe fire whenever events are processed. Nothing else pumps events
  // in this test, so it gets its turn from inside the run, where running() is true.
  probe->start(0);
  form.core().stores = {kOutlookStore};
  // The run takes place within this call, which also carries out the pending exit afterwards, so
  // quits is already 1 when it returns.
  form.UpdateIndexNowMenuItemClick();
  EXPECT_TRUE(posted);
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(running_at_quit);
  EXPECT_EQ(LogKeys(GetIndexFolder(kOutlookStore)).back(), "FINISHED");
}

// With the icon switched off it shows only while a store is updated.
TEST_F(IndexerCoreTest, AHiddenIconShowsDuringTheRunAndHidesAfterIt) {
  {
    SettingsBatch batch;
    WriteSettingBool("IndexerShow", false);
  }
  TKELMemailIndexerMainForm::Options options;
  TKELMemailIndexerMainForm form(options);
  ASSERT_NE(form.tray(), nullptr);
  EXPECT_FALSE(form.tray()->isVisible());
  bool shown_during_run = false;
  auto* probe = new QTimer(&form);
  // The icon's state during the run can only be seen from inside it, so a timer samples it while
  // the run processes events.
  QObject::connect(probe, &QTimer::timeout, [&] {
    if (form.core().running() && form.tray()->isVisible()) shown_during_run = true;
  });
  probe->start(0);
  form.core().stores = {kOutlookStore};
  form.UpdateIndexNowMenuItemClick();
  EXPECT_TRUE(shown_during_run);
  EXPECT_FALSE(form.tray()->isVisible()) << "hidden again after the run";
}

// The login manager's announcements reach the schedule.
TEST_F(IndexerCoreTest, SleepAndWakeSuspendAndResumeTheSchedule) {
  TDateTime now = EncodeDateTime(2026, 12, 14, 8, 0);
  TKELMemailIndexerMainForm::Options options;
  options.use_tray = false;
  options.now = [&] { return now; };
  TKELMemailIndexerMainForm form(options);
  // The form loaded its schedule at 8:00, with the run due at 9:00. Waking at 11:00 finds that run
  // overdue, so it moves to 11:02.
  form.sleep_watcher()->PrepareForSleep(true);
  EXPECT_TRUE(form.core().suspended());
  now = EncodeDateTime(2026, 12, 14, 11, 0);
  form.sleep_watcher()->PrepareForSleep(false);
  EXPECT_FALSE(form.core().suspended());
  EXPECT_NEAR(form.core().next_run(), EncodeDateTime(2026, 12, 14, 11, 2), 1e-9);
}

// Puts a small shell script where the form looks for the search program, so that a test can tell
// from a file whether it was started, how often and with which arguments.
class LaunchTest : public IndexerCoreTest {
 protected:
  // A stand-in search program that notes its arguments.
  void SetUp() override {
    IndexerCoreTest::SetUp();
    folder_ = test::MakeTempDir("programs");
    // Each start appends one line, so a second start would show. With no arguments "$*" is empty
    // and the line is "started " with its trailing space.
    test::WriteFile(folder_ + "/KELMemail", "#!/bin/sh\necho \"started $*\" >> '" + folder_ + "/args'\n");
    chmod((folder_ + "/KELMemail").c_str(), 0755);
    options_.use_tray = false;
    options_.program_folder = folder_;
  }
  // The program starts detached and writes its file some time later. Until then this returns an
  // empty string, which is what the tests wait on.
  std::string Started() {
    return access((folder_ + "/args").c_str(), F_OK) == 0 ? test::ReadFile(folder_ + "/args") : "";
  }
  std::string folder_;
  TKELMemailIndexerMainForm::Options options_;
};

TEST_F(LaunchTest, WithoutASearchProgramOneIsStartedWithTheStoresArgument) {
  TKELMemailIndexerMainForm form(options_);
  form.LaunchSearchProgram(1);
  ASSERT_TRUE(test::WaitFor([&] { return !Started().empty(); }));
  EXPECT_EQ(Started(), "started /MSOE\n");
}

TEST_F(LaunchTest, ALeftClickOnTheTrayIconStartsTheSearchProgram) {
  TKELMemailIndexerMainForm form(options_);
  form.TrayIconActivated(QSystemTrayIcon::Context);  // the menu's button: nothing started
  form.TrayIconActivated(QSystemTrayIcon::Trigger);
  ASSERT_TRUE(test::WaitFor([&] { return !Started().empty(); }));
  EXPECT_EQ(Started(), "started \n");
}

TEST_F(LaunchTest, AProgramThatCannotStartIsTold) {
  options_.program_folder = folder_ + "/missing";
  TKELMemailIndexerMainForm form(options_);
  QString told;
  // The form installs its own handler in its constructor, so the test's must be set afterwards.
  // Without it the failure would open a message box, as this form has no tray icon.
  form.on_hand_off_failed = [&](const QString& text) { told = text; };
  EXPECT_FALSE(form.LaunchSearchProgram(2));
  EXPECT_TRUE(told.startsWith("KELM:email.search could not be started from ")) << told.toStdString();
}

// Kind 2 (the tray's item and click) selects no store but still asks the
// running search program to come forward.
TEST_F(LaunchTest, ARunningSearchProgramIsReusedAndAskedToComeForward) {
  test::SearchWindowStub search({WM_SELECTMAILSTORE});
  // The Options value of the search program's key does not count here.
  {
    SettingsBatch batch;
    WriteSettingBool("SingleInstance", false);
  }
  TKELMemailIndexerMainForm form(options_);
  // The send waits for this thread's window: it comes from another thread
  // while this one pumps, as it would from the indexer's process.
  std::atomic<bool> done{false};
  bool selected = false, activated = false;
  std::thread other([&] {
    selected = ActivateRunningSearchProgram(0);
    activated = ActivateRunningSearchProgram(2);
    form.KELMemailMenuItemClick();
    done = true;
  });
  ASSERT_TRUE(test::WaitFor([&] { return done.load(); }));
  // The thread sets done last, and the join makes its plain bool results safe to read here.
  other.join();
  EXPECT_TRUE(selected);
  EXPECT_TRUE(activated);
  // The kind travels as the WPARAM: 0 and 2 come from the two direct calls, the last 2 from the
  // menu item by way of LaunchSearchProgram.
  EXPECT_EQ(search.seen(), (std::vector<std::pair<MSGID, WPARAM>>{
                               {WM_SELECTMAILSTORE, 0}, {WM_SELECTMAILSTORE, 2}, {WM_SELECTMAILSTORE, 2}}));
  EXPECT_EQ(Started(), "");
}

TEST_F(LaunchTest, SwitchedOffUnderTheIndexersKeyANewSearchProgramStarts) {
  plat::RegKey key;
  ASSERT_EQ(key.Create(plat::RegRoot::kCurrentUser, "Software\\Quorvel\\KELM\\6.0\\EMAIL.SEARCH"), plat::kRegOk);
  ASSERT_EQ(key.WriteDword("SingleInstance", 0), plat::kRegOk);
  EXPECT_FALSE(SingleInstanceEnabled());
  // A search window is there to be found, yet the switch at 0 makes LaunchSearchProgram pass it by
  // and start the program.
  test::SearchWindowStub search({WM_SELECTMAILSTORE});
  TKELMemailIndexerMainForm form(options_);
  form.LaunchSearchProgram(2);
  ASSERT_TRUE(test::WaitFor([&] { return !Started().empty(); }));
  EXPECT_EQ(Started(), "started \n");
  // SetUp does not delete this value, so it is removed here; a missing value counts as switched on
  // for the tests that follow.
  key.DeleteValue("SingleInstance");
}

}  // namespace
}  // namespace kelm
