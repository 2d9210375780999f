// KELMemailIndexer as its own process: its arguments, its single instance,
// the messages other programs send it, and scheduled runs on a real index.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <cstring>
#include <set>
#include <thread>

#include "app/components/kelm_engine.h"
#include "app/program/program_messages.h"
#include "app/program/program_settings.h"
#include "app/program/run_journal.h"
#include "app/program/user_folders.h"
#include "app/test_support/search_window_stub.h"
#include "app/test_support/test_helpers.h"
#include "platform/ini/profile.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/runtime_dir.h"
#include "platform/registry/registry.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

std::string Indexer() { return test::BinaryDir() + "/KELMemailIndexer"; }

// Counts the log lines that contain the text; a line with two hits counts once. A log that does
// not exist yet gives 0, so the tests can poll this before the indexer has written anything.
int LogLines(const std::string& needle) {
  std::ifstream in(GetUserDataFolder() + "KELMemailIndexer.log");
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

// Compares the caption too, because program and class alone do not settle which window it is. The
// lookup goes through the published windows, so it works across processes.
bool IndexerWindowUp() {
  for (const auto& w : plat::FindRemoteWindows(kIndexerProgram, kIndexerWindowClass))
    if (w.caption == kIndexerCaption) return true;
  return false;
}

// Today at hh:mm:ss in the tests' time zone.
time_t Today(int hour, int minute, int second) {
  // Only the time of day is replaced: the date and the daylight saving flag stay those of the
  // present moment.
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  return mktime(&local);
}

// Runs the real indexer program against this process's settings, data folder and runtime folder. A
// test gets its process from NewProcess, brings it up with Start and normally ends it with Stop;
// TearDown deals with what is still running. Since the processes share the log file and the
// single-instance lock, the tests must not overlap.
class IndexerProgramTest : public ::testing::Test {
 protected:
  // Starts the indexer; with a start moment its clock begins there and its
  // timer ticks five times a second. Under xvfb-run when there is one, so it
  // has a display.
  void Start(QProcess& p, time_t clock_start = 0, bool with_display = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Zero means the system clock and the normal timer, so such a test sees no tick for a minute.
    if (clock_start) {
      env.insert("KELM_TEST_NOW", QString::number(static_cast<qlonglong>(clock_start)));
      env.insert("KELM_TEST_TICK_MS", "200");
    }
    p.setProcessChannelMode(QProcess::SeparateChannels);
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (with_display && !xvfb.isEmpty()) {
      // An inherited platform name would override the virtual display, so it is taken out and Qt
      // chooses by the DISPLAY that xvfb-run sets.
      env.remove("QT_QPA_PLATFORM");
      p.setProcessEnvironment(env);
      p.start(xvfb, {"-a", "-s", "-screen 0 640x480x24", QString::fromStdString(Indexer())});
    } else {
      env.insert("QT_QPA_PLATFORM", "offscreen");
      p.setProcessEnvironment(env);
      p.start(QString::fromStdString(Indexer()), {});
    }
    ASSERT_TRUE(p.waitForStarted());
    // A started process is not enough: it may still be loading, or be the xvfb-run wrapper.
    // Messages can be posted only once the window is published, so the wait is for that.
    ASSERT_TRUE(test::WaitFor([] { return IndexerWindowUp(); }, 60000)) << p.readAllStandardError().toStdString();
  }
  void Stop(QProcess& p) {
    // The close goes to the published window and not to the process, so it also reaches an indexer
    // that runs below xvfb-run.
    ASSERT_TRUE(PostToIndexer(WM_CLOSEINDEXER));
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  }

  // The Outlook store's index over a few text files, made with CREATE.
  std::string MakeOutlookIndex() {
    const std::string idx = GetIndexFolder(kOutlookStore);
    docs_ = test::MakeTempDir("mail");
    for (int i = 0; i < 5; ++i)
      test::WriteFile(docs_ + "/msg" + std::to_string(i) + ".txt",
                      "Subject: note " + std::to_string(i) + "\n\nthe budget meeting is on friday\n");
    test::WriteFile(idx + "KELM.CFG", test::TextIndexConfig(docs_, "Outlook"));
    test::WriteFile(idx + "KELM.MAL", "[KELM MAPI]\r\nFolders=*\r\n");
    test::WriteFile(idx + "KELM.CWD", "");
    TKELMEngine engine;
    engine.Open(test::BinaryDir(), "");
    std::string folder = idx;
    // GetIndexFolder ends its path with a slash, which the file names above rely on; the engine is
    // given the folder without it.
    folder.pop_back();
    engine.RunIndexFunction(folder, "CREATE", nullptr);
    return idx;
  }

  // A process the fixture ends at the latest when the test is over.
  QProcess& NewProcess() {
    // The vector holds pointers so that a QProcess stays where it is when the vector grows.
    // ASecondIndexerEndsAtOnce still uses its first reference after adding a second process.
    started_.push_back(std::make_unique<QProcess>());
    return *started_.back();
  }

  // An indexer a failed test left running ends as it should, so that its
  // virtual display ends with it.
  // Each test starts from an empty log and the default schedule, whatever
  // ran before it in this process.
  void SetUp() override {
    // Tests compare absolute counts of log lines, such as exactly 1 after the start, so lines of
    // an earlier test would upset them.
    std::remove((GetUserDataFolder() + "KELMemailIndexer.log").c_str());
    // Without the key the schedule falls back to daily at 9:00, the time that the clock starts at
    // 8:59:58 are built on.
    plat::RegDeleteKey(plat::RegRoot::kCurrentUser, kSettingsKey);
  }
  void TearDown() override {
    for (auto& p : started_) {
      if (p->state() == QProcess::NotRunning) continue;
      PostToIndexer(WM_CLOSEINDEXER);
      if (!p->waitForFinished(30000)) p->kill();
    }
  }

  std::string docs_;
  std::vector<std::unique_ptr<QProcess>> started_;
};

TEST_F(IndexerProgramTest, HelpAndBadArgumentsAnswerWithoutStarting) {
  QProcess help;
  help.start(QString::fromStdString(Indexer()), {"--help"});
  ASSERT_TRUE(help.waitForFinished(60000));
  EXPECT_EQ(help.exitCode(), 0);
  EXPECT_TRUE(help.readAllStandardOutput().startsWith("Usage: KELMemailIndexer"));
  QProcess bad;
  bad.start(QString::fromStdString(Indexer()), {"--frobnicate"});
  ASSERT_TRUE(bad.waitForFinished(60000));
  EXPECT_EQ(bad.exitCode(), 2);
  EXPECT_TRUE(bad.readAllStandardError().contains("unknown argument --frobnicate"));
  // Arguments are handled before the lock is taken and the window made, so neither call may leave
  // a window behind.
  EXPECT_FALSE(IndexerWindowUp());
}

TEST_F(IndexerProgramTest, WithoutARuntimeFolderItSaysSoAndFails) {
  // A plain file stands where the runtime folder should be, so the lock cannot be created and the
  // program returns 1 before it sets up Qt.
  const std::string blocked = test::MakeTempDir("blocked") + "/not-a-folder";
  test::WriteFile(blocked, "");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KELM_RUNTIME_DIR", QString::fromStdString(blocked));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(QString::fromStdString(Indexer()), {});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(p.readAllStandardError().contains("cannot keep its lock"));
}

TEST_F(IndexerProgramTest, ASecondIndexerEndsAtOnce) {
  QProcess& first = NewProcess();
  Start(first);
  QProcess& second = NewProcess();
  // With the same environment both processes look for the lock in the same runtime folder;
  // otherwise the second could start undisturbed.
  second.setProcessEnvironment(first.processEnvironment());
  second.start(QString::fromStdString(Indexer()), {});
  ASSERT_TRUE(second.waitForFinished(60000));
  // Finding another indexer at work counts as success, not as an error.
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardError().contains("already running"));
  EXPECT_EQ(first.state(), QProcess::Running);
  Stop(first);
  EXPECT_FALSE(IndexerWindowUp());
}

TEST_F(IndexerProgramTest, APostedReloadRunsOnceAndASendReturnsAfterItsHandler) {
  QProcess& p = NewProcess();
  Start(p);
  const std::string loaded = "schedule loaded";
  // The first line comes from the load at startup, before any message was sent. The count must be
  // settled at 1 here, or the next wait could not tell the posted reload from it.
  ASSERT_TRUE(test::WaitFor([&] { return LogLines(loaded) == 1; }));
  ASSERT_TRUE(PostToIndexer(WM_RELOADSCHEDULE));
  ASSERT_TRUE(test::WaitFor([&] { return LogLines(loaded) == 2; }));
  auto windows = plat::FindRemoteWindows(kIndexerProgram, kIndexerWindowClass);
  ASSERT_EQ(windows.size(), 1u);
  LRESULT result = 0;
  // Unlike a post, a send waits for the handler's answer, which is why the count below is checked
  // at once and not polled.
  ASSERT_TRUE(plat::SendRemoteMessageTimeout(windows[0], WM_RELOADSCHEDULE, 0, 0, 30000, &result));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(LogLines(loaded), 3);  // the handler ran before the answer came
  EXPECT_FALSE(plat::PostRemoteMessage(windows[0], WM_INDEXRUNFINISHED, 0, 0));  // not an indexer message
  Stop(p);
  // Neither the refused message nor the close may have caused another load.
  EXPECT_EQ(LogLines(loaded), 3);
}

TEST_F(IndexerProgramTest, AScheduledRunUpdatesTheIndexUnderTheLockAndTellsTheSearchPrograms) {
  const std::string idx = MakeOutlookIndex();
  // Written after CREATE, so the word can get into the index only through the scheduled update;
  // the search at the end looks for it.
  test::WriteFile(docs_ + "/late.txt", "a zebra arrived late\n");
  test::SearchWindowStub search;
  QProcess& p = NewProcess();
  // The clock begins two seconds before the default start time and ticks every 200 ms, so the run
  // falls due about two seconds after the start.
  Start(p, Today(8, 59, 58), true);
  ASSERT_TRUE(test::WaitFor([&] { return search.messages().size() == 2; }, 90000)) << p.readAllStandardError().toStdString();
  EXPECT_EQ(search.messages(), (std::vector<MSGID>{WM_INDEXRUNSTARTING, WM_INDEXRUNFINISHED}));
  const auto keys = plat::ProfileKeys(RunJournalPath(idx), "LOG");
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), "SCANNING");
  EXPECT_EQ(keys.back(), "FINISHED");
  EXPECT_NE(std::find(keys.begin(), keys.end(), "READING"), keys.end());
  EXPECT_FALSE(HasUnfinishedIndexRun(idx));
  // The store without KELM.MAL was left alone.
  EXPECT_TRUE(plat::ProfileKeys(RunJournalPath(GetIndexFolder(kOutlookExpressStore)), "LOG").empty());
  // The lock is released right after the notice that the run ended.
  EXPECT_TRUE(test::WaitFor([] {
    plat::NamedMutex lock;
    return lock.Create(kIndexingMutexName) && lock.TryAcquire();
  }));
  Stop(p);

  // The index is opened anew after the indexer has ended, so the hit comes from what the run left
  // on disk.
  TKELMEngine engine;
  std::string folder = idx;
  folder.pop_back();
  engine.Open(test::BinaryDir(), folder);
  engine.Find("zebra", 0);
  EXPECT_EQ(engine.GetDocumentCount(), 1);
}

// A search window of our own making that holds its answer to the run's
// first notice until the indexer has been told to exit: the exit arrives
// while the run is on, and the indexer ends once the run is over.
TEST_F(IndexerProgramTest, ExitDuringARunQuitsAfterIt) {
  const std::string idx = MakeOutlookIndex();
  const std::string name = "kelm-test-search-" + std::to_string(getpid());
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  // The first byte of sun_path stays zero, which on Linux puts the socket in the abstract
  // namespace: no socket file is made and none has to be removed.
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  // In an abstract address every counted byte belongs to the name, so the length must stop at its
  // end. With a four-digit process id the name has 21 bytes, giving 2 + 1 + 21 = 24.
  const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  // This entry is what makes the window findable: its file name carries program, class and process
  // id, its lines the socket name and the caption.
  test::WriteFile(plat::RuntimeDir() + "/windows/KELMEMAIL~TKELMemailMainForm~" + std::to_string(getpid()) + "~0",
                  name + "\nKELM:email.search\n");
  // Both variables are written by the thread below and read here only after the join, so they need
  // no lock.
  std::vector<int64_t> notices;
  bool exit_posted = false;
  std::thread search([&] {
    // Each notice comes over a connection of its own; after the second the thread is done.
    for (int i = 0; i < 2; ++i) {
      int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      uint8_t req[plat::kWindowMessageSize];
      if (recv(fd, req, sizeof req, MSG_WAITALL) != static_cast<ssize_t>(sizeof req)) return;
      int64_t msg;
      std::memcpy(&msg, req + 8, sizeof msg);
      notices.push_back(msg);
      if (msg == WM_INDEXRUNSTARTING) exit_posted = PostToIndexer(WM_CLOSEINDEXER);
      uint8_t ans[plat::kWindowAnswerSize] = {};
      // If the indexer has already hung up, MSG_NOSIGNAL turns the write into an error instead of
      // a SIGPIPE that would end the test program.
      send(fd, ans, sizeof ans, MSG_NOSIGNAL);
      close(fd);
    }
  });
  QProcess& p = NewProcess();
  Start(p, Today(8, 59, 58), true);
  // Stop is not called here: the process has to end by itself, through the close posted during the
  // run.
  const bool ended = p.waitForFinished(90000);
  // Should fewer than two notices have come, the thread still sits in accept; the shutdown makes
  // that call fail so that the join returns. The join has to come before the ASSERT below, because
  // leaving the test with a joinable thread would terminate the program.
  shutdown(listener, SHUT_RDWR);
  search.join();
  close(listener);
  ASSERT_TRUE(ended) << p.readAllStandardError().toStdString();
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_TRUE(exit_posted);
  EXPECT_EQ(notices, (std::vector<int64_t>{WM_INDEXRUNSTARTING, WM_INDEXRUNFINISHED}));
  EXPECT_EQ(plat::ProfileKeys(RunJournalPath(idx), "LOG").back(), "FINISHED");
  EXPECT_EQ(LogLines("run ended"), 1);
  EXPECT_EQ(LogLines("exit asked for during a run: ending after it"), 1);
}

TEST_F(IndexerProgramTest, WithTheLockHeldElsewhereNoRunStarts) {
  const std::string idx = MakeOutlookIndex();
  // Emptied after CREATE, so that any entry found at the end must come from a run of the indexer.
  ClearRunJournal(idx);
  plat::NamedMutex lock;
  ASSERT_TRUE(lock.Create(kIndexingMutexName));
  // This process now holds the lock a run needs, and keeps it until the test is over.
  ASSERT_TRUE(lock.TryAcquire());
  test::SearchWindowStub search;
  QProcess& p = NewProcess();
  Start(p, Today(8, 59, 58));
  ASSERT_TRUE(test::WaitFor([&] { return LogLines("run skipped") >= 1; }, 60000));
  Stop(p);
  // Checked after the indexer has ended, when no late notice or journal entry can follow: a
  // skipped run leaves no trace but its log line.
  EXPECT_TRUE(search.messages().empty());
  EXPECT_TRUE(plat::ProfileKeys(RunJournalPath(idx), "LOG").empty());
}

}  // namespace
}  // namespace kelm
