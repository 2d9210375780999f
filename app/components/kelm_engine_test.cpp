/*
 * Checks the engine object against a scripted fake engine that logs each call, so the tests can
 * assert the exact order of engine calls as well as results. A test fills the script, drives one
 * or more engine objects, then reads the log, the live instance count or the exception that came
 * out. Script and log are shared by the whole process, which is why the fixture resets them around
 * each test. Several tests clear the log after their setup, so that its first entry belongs to the
 * operation under test.
 */
#include "app/components/kelm_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "app/test_support/fake_engine.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  void TearDown() override { fake::Reset(); }

  static std::string Cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
  }
  // The documents 1..n, found by the query "all".
  static void ScriptDocuments(int n) {
    // Entries are appended to the script without clearing it, so a second call in one test would
    // list the documents twice. With n = 3 the query "all" finds 1, 2, 3 in that order.
    fake::Script& s = fake::GetScript();
    for (int i = 1; i <= n; ++i) {
      fake::Document d;
      d.number = i;
      d.location = "C:\\docs\\file" + std::to_string(i) + ".txt";
      s.documents.push_back(d);
      s.finds["all"].push_back(i);
    }
  }
};

// The handle starts at 0, not -1, so the first Lock already switches, to instance 0. The bracketed
// number in a log entry is the current instance, which becomes 1 once Init_Instance has run.
TEST_F(EngineTest, FirstCallSwitchesToTheLoadTimeStateBeforeTheInstanceExists) {
  TKELMEngine engine;
  engine.Open("C:\\KELM", "");
  const auto log = fake::Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "[0] Switch_Instance 0");
  EXPECT_EQ(log[1], "[0] Init_Instance C:\\KELM");
  EXPECT_EQ(log[2], "[1] KELM_Multiplex 36");
  EXPECT_TRUE(engine.started());
  EXPECT_EQ(engine.handle(), 1);
}

TEST_F(EngineTest, EmptyIndexFolderOpensNothingAndCloseDoesNothing) {
  TKELMEngine engine;
  engine.Open("", "");
  engine.Close();
  EXPECT_TRUE(fake::Calls("Open_Database").empty());
  EXPECT_TRUE(fake::Calls("Close_Database").empty());
}

// Opening b last leaves instance 2 current, so a's first call is right only if Lock switches back.
// The number logged with a switch is the one in force after it.
TEST_F(EngineTest, InterleavedEnginesSwitchToTheirOwnInstanceBeforeEveryCall) {
  ScriptDocuments(3);
  TKELMEngine a, b;
  a.Open("", "C:\\idx\\a");
  b.Open("", "C:\\idx\\b");
  fake::ClearLog();
  a.Find("all", 0);
  b.Find("all", 2);
  a.Sort(-3);
  b.SetConflation(1);
  a.Close();
  const std::vector<std::string> want = {
      "[1] Switch_Instance 1", "[1] Perform_Find all flags=0",  "[2] Switch_Instance 2",
      "[2] Perform_Find all flags=2", "[1] Switch_Instance 1", "[1] Sort_Documents -3",
      "[2] Switch_Instance 2", "[2] KELM_Multiplex 12 1", "[1] Switch_Instance 1",
      "[1] Close_Database"};
  EXPECT_EQ(fake::Log(), want);
  EXPECT_EQ(a.GetDocumentCount(), 3);
  EXPECT_EQ(a.sort_code(), -3);
}

TEST_F(EngineTest, EngineErrorsBecomeExceptionsAndReleaseTheLock) {
  // The padding around the text checks that the message is trimmed before it reaches the
  // exception.
  fake::GetScript().errors["Perform_Find"] = "  Syntax error in query   ";
  TKELMEngine engine;
  engine.Open("", "C:\\idx");
  try {
    engine.Find("a AND", 0);
    FAIL() << "no exception";
  } catch (const EKELMException& e) {
    EXPECT_STREQ(e.what(), "Syntax error in query");
    EXPECT_EQ(e.Code(), kE_FAIL);
  }
  // Another thread can take the lock: the failed call released it.
  std::thread other([&] {
    TKELMEngine second;
    second.Open("", "");
  });
  other.join();
  EXPECT_EQ(fake::LiveInstances(), 1);  // the second one ended with its thread
}

// The fake reports this error through the callback that Open registers with KELM_Multiplex 36, not
// through the error buffer. The exception therefore crosses the engine call itself, and Open has
// to come first.
TEST_F(EngineTest, FatalErrorsSurfaceAsExceptionsThroughTheCallback) {
  fake::GetScript().fatal_on = "Sort_Documents";
  TKELMEngine engine;
  engine.Open("", "C:\\idx");
  try {
    engine.Sort(8);
    FAIL() << "no exception";
  } catch (const EKELMException& e) {
    EXPECT_STREQ(e.what(), "Fatal engine error");
  }
}

TEST_F(EngineTest, FailedStartClosesTheSlotItTookAndTriesAgainNextTime) {
  fake::GetScript().init_error_after_slot = "Cannot read the common-word list";
  TKELMEngine engine;
  EXPECT_THROW(engine.Open("", ""), EKELMException);
  EXPECT_FALSE(engine.started());
  EXPECT_EQ(fake::LiveInstances(), 0);
  // Nothing is left over from the failed start: started() is still false, so the second Open goes
  // through Init_Instance again instead of skipping to the index folder.
  fake::GetScript().init_error_after_slot.clear();
  engine.Open("", "");
  EXPECT_TRUE(engine.started());
  EXPECT_EQ(fake::LiveInstances(), 1);
}

TEST_F(EngineTest, RunIndexFunctionEndsWithTheFolderOpenAndTheFolderRestored) {
  const std::string idx = test::MakeTempDir("idx");
  const std::string before = Cwd();
  TKELMEngine engine;
  engine.Open("", "");
  fake::ClearLog();
  engine.RunIndexFunction(idx, "UPDATE", nullptr);
  EXPECT_EQ(Cwd(), before);
  const auto zud = fake::Calls("ZUD_Function");
  ASSERT_EQ(zud.size(), 1u);
  EXPECT_EQ(zud[0], "[1] ZUD_Function UPDATE cwd=" + idx);
  const auto log = fake::Log();
  ASSERT_GE(log.size(), 2u);
  // The reopen, then the index's code page read from its header.
  EXPECT_EQ(log[log.size() - 2], "[1] Open_Database " + idx + " 0");
  EXPECT_EQ(log.back(), "[1] KELM_Multiplex 22 0");
  EXPECT_EQ(engine.index_folder(), idx);
}

TEST_F(EngineTest, RunIndexFunctionClosesAnOpenDatabaseFirst) {
  const std::string idx = test::MakeTempDir("idx");
  TKELMEngine engine;
  engine.Open("", idx);
  fake::ClearLog();
  engine.RunIndexFunction(idx, "UPDATE", nullptr);
  const auto log = fake::Log();
  ASSERT_GE(log.size(), 3u);
  // Entry 0 is the switch made by Lock, so the close is the first real engine call of the run.
  EXPECT_EQ(log[1], "[1] Close_Database");
}

TEST_F(EngineTest, StopAtTheFirstReadingStageInterruptsTheRun) {
  const std::string idx = test::MakeTempDir("idx");
  const std::string before = Cwd();
  fake::GetScript().run_messages = {{'A', ""}, {'C', ""}, {'E', ""}, {'G', ""}};
  TKELMEngine engine;
  engine.Open("", "");
  std::string kinds;
  try {
    engine.RunIndexFunction(idx, "UPDATE", [&](char kind, const uint8_t*, bool& stop) {
      kinds += kind;
      // Stopping at 'E' makes the host procedure call Interrupt_Processing, so 'G' is never
      // delivered and the kinds end as "ACE". The resulting error is held back until the folder is
      // restored and the index reopened, then rethrown.
      stop = kind == 'E';
    });
    FAIL() << "no exception";
  } catch (const EKELMException& e) {
    EXPECT_STREQ(e.what(), "Processing Interrupted");
  }
  EXPECT_EQ(kinds, "ACE");
  EXPECT_EQ(Cwd(), before);
  const auto log = fake::Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "[1] Open_Database " + idx + " 0");
  // The handler only ever sees its own command's messages.
  fake::GetScript().run_messages = {{'A', ""}};
  engine.RunIndexFunction(idx, "UPDATE", nullptr);
  EXPECT_EQ(kinds, "ACE");
}

TEST_F(EngineTest, FailedReopenTakesThePlaceOfTheCommandsError) {
  const std::string idx = test::MakeTempDir("idx");
  fake::GetScript().errors["ZUD_Function"] = "Disk full";
  fake::GetScript().errors["Open_Database"] = "Index is damaged";
  TKELMEngine engine;
  // The empty index folder keeps this Open from reaching the scripted Open_Database failure, which
  // is meant for the reopen after the command.
  engine.Open("", "");
  try {
    engine.RunIndexFunction(idx, "UPDATE", nullptr);
    FAIL() << "no exception";
  } catch (const EKELMException& e) {
    EXPECT_STREQ(e.what(), "Index is damaged");
  }
}

TEST_F(EngineTest, RunIndexFunctionRefusesAFolderItCannotEnter) {
  TKELMEngine engine;
  engine.Open("", "");
  EXPECT_THROW(engine.RunIndexFunction("/nonexistent/kelm-index", "CREATE", nullptr), EKELMException);
  EXPECT_TRUE(fake::Calls("ZUD_Function").empty());
}

TEST_F(EngineTest, FilterAfterAFindWithoutDocumentsCallsNothing) {
  TKELMEngine engine;
  int results = 0;
  engine.on_result = [&] { ++results; };
  engine.Open("", "C:\\idx");
  engine.Find("nothing", 0);
  // A find fires on_result even when it finds nothing; the filter then returns before both the
  // engine call and the event, so the count stays at 1.
  EXPECT_EQ(results, 1);
  fake::ClearLog();
  engine.ApplyFilter();
  EXPECT_TRUE(fake::Calls("FileName_Filter").empty());
  EXPECT_EQ(results, 1);
}

TEST_F(EngineTest, FilterBlockCutsCriteriaAndCarriesDates) {
  ScriptDocuments(2);
  TKELMEngine engine;
  engine.Open("", "C:\\idx");
  engine.Find("all", 0);
  engine.Sort(-7);
  const std::string long_text(120, 'q');
  engine.filter().SetCriterion(2, long_text);
  engine.filter().start_date = 38353;  // 2005-01-01
  engine.filter().end_date = 38383.75;  // 2005-01-31 18:00
  fake::ClearLog();
  engine.filter().Apply();
  const std::string block = fake::LastFilterBlock();
  ASSERT_EQ(block.size(), 412u);
  // Criterion 2 starts at byte 100. Reading up to the NUL gives 99 of the 120 characters, which
  // shows that byte 199 was left as the terminator.
  EXPECT_EQ(std::string(block.c_str() + 100), std::string(99, 'q'));
  auto i16 = [&](size_t at) { return static_cast<int>(static_cast<uint8_t>(block[at]) | (static_cast<uint8_t>(block[at + 1]) << 8)); };
  EXPECT_EQ(i16(400), 2005);
  EXPECT_EQ(i16(402), 1);
  EXPECT_EQ(i16(404), 31);
  EXPECT_EQ(i16(406), 2005);
  EXPECT_EQ(i16(408), 1);
  EXPECT_EQ(i16(410), 1);
  // Re-sorted with the remembered code.
  EXPECT_EQ(fake::Calls("Sort_Documents").back(), "[1] Sort_Documents -7");
}

TEST_F(EngineTest, PositionOfAnAbsentDocumentIsMinusOne) {
  ScriptDocuments(3);
  TKELMEngine engine;
  engine.Open("", "C:\\idx");
  engine.Find("all", 0);
  // The engine counts positions from 1 and gives 0 for an absent document; subtracting 1 turns
  // position 2 into row 1 and 0 into -1.
  EXPECT_EQ(engine.PositionOfDocument(2), 1);
  EXPECT_EQ(engine.PositionOfDocument(99), -1);
}

TEST_F(EngineTest, CloneCopiesTheResultListInBlocksOf256) {
  ScriptDocuments(600);
  TKELMEngine engine;
  engine.Open("C:\\KELM", "C:\\idx");
  engine.Find("all", 0);
  engine.Sort(-1);
  TReference block[256];
  EXPECT_EQ(engine.GetResultEntries(block, 1, 256), 256);
  EXPECT_EQ(engine.GetResultEntries(block, 257, 256), 256);
  EXPECT_EQ(engine.GetResultEntries(block, 513, 256), 88);
  // 600 entries split into 256 + 256 + 88, so the next block starts past the end. The 0 returned
  // here is what ends the copy loop in CopyResultList, and the buffer keeps the entries of the
  // previous read.
  EXPECT_EQ(engine.GetResultEntries(block, 601, 256), 0);
  EXPECT_EQ(block[0].document, 88);  // sorted descending: entry 513 is document 88

  std::unique_ptr<TKELMEngine> clone = engine.Clone();
  EXPECT_NE(clone->handle(), engine.handle());
  EXPECT_EQ(clone->last_query(), "all");
  EXPECT_EQ(clone->index_folder(), "C:\\idx");
  EXPECT_EQ(clone->sort_code(), -1);
  EXPECT_EQ(clone->GetResultEntries(block, 1, 256), 256);
  EXPECT_EQ(block[0].document, 600);
  EXPECT_EQ(clone->GetResultEntries(block, 513, 256), 88);
  EXPECT_EQ(clone->GetResultEntries(block, 601, 256), 0);
}

TEST_F(EngineTest, SubFindNarrowsAndResortsWithTheRememberedCode) {
  ScriptDocuments(5);
  // Document 7 is not in the result of "all", so narrowing 1..5 by this list leaves 1, 3 and 5.
  fake::GetScript().finds["odd"] = {1, 3, 5, 7};
  TKELMEngine engine;
  engine.Open("", "C:\\idx");
  engine.Find("all", 0);
  engine.Sort(4);
  fake::ClearLog();
  engine.SubFind("odd", 0);
  EXPECT_EQ(engine.GetDocumentCount(), 3);
  EXPECT_EQ(engine.last_query(), "odd");
  EXPECT_EQ(fake::Calls("Set_Sub_Find").size(), 1u);
  EXPECT_EQ(fake::Calls("Sort_Documents").back(), "[1] Sort_Documents 4");
  fake::ClearLog();
  engine.SubEnglishFind("odd");
  // The plain-language find keeps the engine's own order and only records the relevance code, so
  // no sort call follows.
  EXPECT_TRUE(fake::Calls("Sort_Documents").empty());
}

TEST_F(EngineTest, AWorkerWaitsWhileADocumentOfTheEngineIsLoading) {
  TKELMEngine engine;
  engine.Open("", "C:\\idx");
  engine.AddBusy(1);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    engine.Sort(2);
    done = true;
  });
  // The worker polls before it even queues for the lock, so the main thread
  // can still call in.
  engine.SetConflation(0);
  // Holds whether or not the worker has started yet: while the busy count is above 0 its Sort
  // cannot get past Lock.
  EXPECT_FALSE(done.load());
  engine.AddBusy(-1);
  worker.join();
  EXPECT_TRUE(done.load());
}

TEST_F(EngineTest, DestroyClosesTheOwnInstanceEvenWithSwitchingStopped) {
  auto a = std::make_unique<TKELMEngine>();
  TKELMEngine b;
  a->Open("", "");
  b.Open("", "");
  // With -1 Lock no longer switches, and b's instance is the current one. The destructor must
  // switch to its own instance explicitly, or it would close b's.
  a->set_handle(-1);
  a.reset();
  EXPECT_EQ(fake::LiveInstances(), 1);
  b.Sort(1);  // b's instance still works
  EXPECT_EQ(fake::CurrentInstance(), b.handle());
}

}  // namespace
}  // namespace kelm
