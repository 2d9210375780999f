/*
 * Checks the indexing progress window in two ways. The first group builds the form directly and
 * hands it engine messages, each a letter with a raw data block, then reads the labels, rows and
 * bar. The second drives whole runs through the main window: a scripted fake engine plays the
 * messages for each store, and the tests read back the result code, the notices shown, the engine
 * calls logged and the run journal in the index folder. The fake engine's script and log are
 * global and the folders are on disk, so the fixture clears both before each test.
 */
#include "app/search/index_progress.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <filesystem>

#include "app/components/kelm_engine.h"
#include "app/program/run_journal.h"
#include "app/program/user_folders.h"
#include "app/search/main_form.h"
#include "app/test_support/fake_engine.h"
#include "app/test_support/test_helpers.h"
#include "platform/ini/profile.h"
#include "platform/ipc/named_mutex.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;

// A host message's data with 32-bit values at offsets.
std::string Counters(std::initializer_list<std::pair<size_t, int32_t>> values) {
  // The block is 64 zero bytes, so a 4-byte value may start at offset 60 at the latest; offsets
  // not named in the list read as 0.
  std::string data(64, '\0');
  for (const auto& [at, v] : values) std::memcpy(&data[at], &v, 4);
  return data;
}

// The kind takes bytes 0 and 1 and the number bytes 4 to 7; bytes 2 and 3 stay zero.
std::string CountOf(int16_t kind, int32_t n) {
  std::string data(8, '\0');
  std::memcpy(&data[0], &kind, 2);
  std::memcpy(&data[4], &n, 4);
  return data;
}

// The pointer borrows the string's buffer. Passing a temporary works only because it lives until
// the end of the full call expression.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

class IndexProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KELM_NO_INDEXER", "1", 1);
    fake::Reset();
    std::error_code ec;
    fs::remove_all(UserDataFolderPath(), ec);
    // Mail locations another test kept would change the stores offered.
    fs::remove_all(std::getenv("KELM_SETTINGS_DIR"), ec);
    // Puts back the folder just removed. Unlike the removals, this overload throws when it fails,
    // so a test does not go on without its settings folder.
    fs::create_directories(std::getenv("KELM_SETTINGS_DIR"));
  }
  void TearDown() override {
    // The window is destroyed before the reset, so whatever its destruction asks of the engine
    // still meets this test's script.
    form_.reset();
    fake::Reset();
  }

  // A window on a fresh profile whose first-run question is declined.
  TKELMemailMainForm& Start(std::function<void(TProgressForm&)> on_form = {}) {
    // The callbacks read ready_ when they are called, not when they are set. It is false while the
    // window starts, which declines the first-run question, and a test can change later answers by
    // assigning it.
    TKELMemailMainForm::Options o;
    o.beep = false;
    o.confirm = [this](const std::string& q) {
      questions_.push_back(q);
      return ready_;
    };
    o.inform = [this](const std::string& t) { informed_.push_back(t); };
    o.ask_locations = [this](std::vector<TStoreLocation>&, bool) { return ready_; };
    // Notes the captions of the latest run only, then executes the updater here. on_form is copied
    // into the lambda because the parameter is gone once Start returns, long before a run begins.
    o.run_updater = [this, on_form](TIndexUpdater& u) {
      captions_.clear();
      for (const auto& i : u.items()) captions_.push_back(i.caption);
      u.on_form = on_form;
      return u.Execute(form_.get());
    };
    form_ = std::make_unique<TKELMemailMainForm>(std::move(o));
    form_->FormCreate();
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(test::WaitFor([this] { return form_->ready(); }));
    ready_ = true;  // later questions are answered Yes
    // Drops what was asked and told during startup, so that tests can count from zero.
    questions_.clear();
    informed_.clear();
    return *form_;
  }

  std::unique_ptr<TKELMemailMainForm> form_;
  // The answer given to confirmations and to the mail-locations request.
  bool ready_ = false;
  std::vector<std::string> questions_, informed_, captions_;
};

TEST(ProgressFormTest, ReadingCountersSetTheBarAndTheRows) {
  fake::Reset();
  TKELMEngine engine;
  TIndexUpdater updater(engine);
  TProgressForm form(updater, nullptr);
  form.SetStage(rsReading);
  // The bar and the stop flag start at values the message must overwrite, so the checks cannot
  // pass on leftovers.
  form.ProgressBar()->setValue(1);
  bool stop = true;
  // Offset 0 gives the bar's value and row 0, offset 8 the bar's maximum and row 1, offset 4 row 2
  // and offset 52 row 3. Here that is 10 of 250, then 3 and 2.
  const std::string f = Counters({{0, 10}, {4, 3}, {8, 250}, {52, 2}});
  form.IndexProgress('F', Bytes(f), stop);
  EXPECT_FALSE(stop);
  EXPECT_EQ(form.ProgressBar()->maximum(), 250);
  EXPECT_EQ(form.ProgressBar()->value(), 10);
  EXPECT_EQ(form.RowName(0)->text(), "Messages indexed:");
  EXPECT_EQ(form.RowValue(0)->text(), "10");
  EXPECT_EQ(form.RowValue(1)->text(), "250");
  EXPECT_EQ(form.RowValue(2)->text(), "3");
  EXPECT_EQ(form.RowValue(3)->text(), "2");
  EXPECT_TRUE(form.OKCancelButton()->isEnabled());
  // Updating: percent.
  form.IndexProgress('G', nullptr, stop);
  EXPECT_EQ(form.ProgressLabel()->text(), "Updating index files...");
  // From this stage on the run can no longer be cancelled from the button.
  EXPECT_FALSE(form.OKCancelButton()->isEnabled());
  EXPECT_EQ(form.RowValue(0)->text(), "0%");
  // In this message offset 0 is a percentage: 40 puts the bar at 40 of 100, replacing the earlier
  // maximum of 250. Offset 8 still feeds row 1, now with a thousands separator.
  const std::string h = Counters({{0, 40}, {4, 1234}, {8, 5000}, {52, 17}});
  form.IndexProgress('H', Bytes(h), stop);
  EXPECT_EQ(form.ProgressBar()->maximum(), 100);
  EXPECT_EQ(form.ProgressBar()->value(), 40);
  EXPECT_EQ(form.RowValue(0)->text(), "40%");
  EXPECT_EQ(form.RowValue(1)->text(), "5,000");
}

TEST(ProgressFormTest, ScanningCountsDeindexingAndMessageLines) {
  fake::Reset();
  TKELMEngine engine;
  TIndexUpdater updater(engine);
  TProgressForm form(updater, nullptr);
  bool stop = false;
  form.IndexProgress('A', nullptr, stop);
  EXPECT_EQ(form.ProgressLabel()->text(), "Scanning for new or changed messages...");
  // The form is never shown, so isVisible would be false for any child; isVisibleTo tells whether
  // the bar itself was hidden.
  EXPECT_FALSE(form.ProgressBar()->isVisibleTo(&form));
  // The kinds do not follow the row order. Kind 4 sends 1004, for example, and must appear as
  // "1,004" in row 0, while kind 1 lands in row 3.
  const struct {
    int16_t kind;
    int row;
  } kRows[] = {{1, 3}, {4, 0}, {5, 2}, {6, 1}};
  for (const auto& r : kRows) {
    form.IndexProgress('B', Bytes(CountOf(r.kind, 1000 + r.kind)), stop);
    EXPECT_EQ(form.RowValue(r.row)->text(), QString("1,00%1").arg(r.kind)) << r.kind;
  }
  form.IndexProgress('C', nullptr, stop);
  form.IndexProgress('D', Bytes(Counters({{0, 4321}})), stop);
  EXPECT_EQ(form.StatusLabel()->text(), "4,321 Words Deindexed");
  EXPECT_EQ(form.RowValue(0)->text(), "4,321");
  std::string line = "E-Mail      Mapi: Inbox\tnew";
  // Zero padding makes a 256-byte block whose text ends at the first zero. The prefix goes and the
  // tab becomes a space, leaving "Inbox new".
  line.resize(256, '\0');
  form.IndexProgress('M', Bytes(line), stop);
  EXPECT_EQ(form.StatusLabel()->text(), "Inbox new");
}

TEST(ProgressFormTest, StatusLinesLoseTheirPrefix) {
  // With a store tag such as "Mapi: " the padding goes too. Without one only "E-Mail " is cut, so
  // of six spaces five remain. Each control character becomes one space, so a CR LF pair gives
  // two.
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {{"E-Mail      Mapi: Inbox", "Inbox"},
                {"E-Mail      OE5: Sent Items", "Sent Items"},
                {"E-Mail Inbox", "Inbox"},
                {"E-Mail      Inbox", "     Inbox"},
                {"Reading\r\nfile", "Reading  file"},
                {"Other", "Other"}};
  for (const auto& c : kCases) EXPECT_EQ(TProgressForm::CleanStatusText(c.in), c.out) << c.in;
}

TEST(ProgressFormTest, TheStatisticsButtonToggles) {
  fake::Reset();
  TKELMEngine engine;
  TIndexUpdater updater(engine);
  TProgressForm form(updater, nullptr);
  EXPECT_EQ(form.StatisticsButton()->text(), "Statistics >>");
  form.StatisticsButtonClick();
  EXPECT_EQ(form.StatisticsButton()->text(), "Statistics <<");
  form.StatisticsButtonClick();
  EXPECT_EQ(form.StatisticsButton()->text(), "Statistics >>");
}

TEST_F(IndexProgressTest, AnUpdateRunsEachStoreAndFinishes) {
  // Both stores play this same script. The messages account for the four stages in the journal;
  // FINISHED has none of its own and is written when the run ends well.
  fake::GetScript().run_messages = {{'A', ""}, {'C', ""}, {'E', ""}, {'F', Counters({{0, 1}, {8, 2}})}, {'G', ""}};
  TKELMemailMainForm& f = Start();
  EXPECT_EQ(f.RunIndexOperation("Go?", "Updating %s index", "UPDATE"), kRunDone);
  EXPECT_EQ(captions_, (std::vector<std::string>{"Updating Outlook index", "Updating Outlook Express index"}));
  EXPECT_EQ(fake::Calls("ZUD_Function").size(), 2u);
  for (const char* store : {kOutlookStore, kOutlookExpressStore}) {
    const std::string journal = RunJournalPath(GetIndexFolder(store));
    for (const char* key : {"SCANNING", "DEINDEXING", "READING", "UPDATING", "FINISHED"})
      EXPECT_NE(plat::ProfileGetString(journal, "LOG", key), "") << store << " " << key;
  }
  EXPECT_TRUE(f.HomePanel()->isVisible());
}

TEST_F(IndexProgressTest, CancelWhileReadingStopsTheRun) {
  fake::GetScript().run_messages = {{'A', ""}, {'C', ""}, {'E', ""}, {'F', Counters({{0, 1}, {8, 2}})},
                                    {'F', Counters({{0, 2}, {8, 2}})}, {'G', ""}};
  TKELMemailMainForm& f = Start([](TProgressForm& form) {
    // A zero-interval timer fires whenever the event loop gets a turn, so the click comes from
    // inside the run. The form owns the timer, which ends with it.
    auto* t = new QTimer(&form);
    QObject::connect(t, &QTimer::timeout, &form, [&form] {
      if (form.stage() == rsReading) form.OKCancelButton()->click();
    });
    t->start(0);
  });
  EXPECT_EQ(f.RunIndexOperation("Go?", "Updating %s index", "UPDATE"), kRunCancelled);
  EXPECT_EQ(fake::Calls("ZUD_Function").size(), 1u);  // the Outlook Express index is untouched
  const std::string journal = RunJournalPath(GetIndexFolder(kOutlookStore));
  EXPECT_NE(plat::ProfileGetString(journal, "LOG", "READING"), "");
  // The script still held a 'G', so an empty UPDATING shows that the run stopped before that
  // stage.
  EXPECT_EQ(plat::ProfileGetString(journal, "LOG", "FINISHED"), "");
  EXPECT_EQ(plat::ProfileGetString(journal, "LOG", "UPDATING"), "");
  EXPECT_FALSE(fake::Calls("Interrupt_Processing").empty());
  EXPECT_TRUE(informed_.empty());  // a cancel is no failure
}

TEST_F(IndexProgressTest, TheCloseBoxCancels) {
  fake::GetScript().run_messages = {{'A', ""}, {'C', ""}, {'E', ""}, {'G', ""}};
  TKELMemailMainForm& f = Start([](TProgressForm& form) {
    auto* t = new QTimer(&form);
    QObject::connect(t, &QTimer::timeout, &form, [&form] {
      // Closing the window during the scan must act like the Cancel button: the second store is
      // not started.
      if (form.stage() == rsScanning) form.close();
    });
    t->start(0);
  });
  EXPECT_EQ(f.RunIndexOperation("Go?", "Updating %s index", "UPDATE"), kRunCancelled);
  EXPECT_EQ(fake::Calls("ZUD_Function").size(), 1u);
}

TEST_F(IndexProgressTest, AFailedRunIsShownAndNotFinished) {
  TKELMemailMainForm& f = Start();
  fake::GetScript().errors["ZUD_Function"] = "Disk full writing KELM.IXB";
  EXPECT_EQ(f.RunIndexOperation("Go?", "Updating %s index", "UPDATE"), kRunFailed);
  EXPECT_EQ(fake::Calls("ZUD_Function").size(), 2u);  // the next store still runs
  // One notice covers the whole operation, although two stores were run.
  ASSERT_EQ(informed_.size(), 1u);
  // The store in words, the engine's text under them.
  EXPECT_NE(informed_[0].find("The index of Outlook Emails was not updated.\n\nDisk full writing KELM.IXB"),
            std::string::npos)
      << informed_[0];
  const std::string journal = RunJournalPath(GetIndexFolder(kOutlookStore));
  // An error with no finish is the pair that IndexHoldsAFailedFirstRun looks for in the journal.
  EXPECT_EQ(plat::ProfileGetString(journal, "LOG", "FINISHED"), "");
  EXPECT_NE(plat::ProfileGetString(journal, "LOG2", "ERROR").find("Disk full"), std::string::npos);
}

// A run that finished but could not read its store keeps the index and its
// messages, and the user is told, as the tray tells it: never "updated".
TEST_F(IndexProgressTest, ARunThatCouldNotReadItsStoreSaysSo) {
  // Same layout as CountOf, written byte by byte: small values fit the low byte on a little-endian
  // machine.
  std::string count(8, '\0');
  count[0] = KELM_SCAN_SOURCES_NOT_READ;
  count[4] = 1;  // one source
  const std::string line = "Not read whole - 1 source, its indexed documents kept: E-Mail: no mail folder";
  // The first 'M' after the count is the reason to keep. The "later" line checks that following
  // messages do not replace it.
  fake::GetScript().run_messages = {{'A', ""}, {'E', ""}, {'B', count}, {'M', line}, {'M', "later"}};
  TKELMemailMainForm& f = Start();
  EXPECT_EQ(f.RunIndexOperation("Go?", "Updating %s index", "UPDATE"), kRunDone);
  ASSERT_EQ(informed_.size(), 1u);
  EXPECT_NE(informed_[0].find("The index of Outlook Emails was not updated: its mail store cannot be read."),
            std::string::npos)
      << informed_[0];
  EXPECT_NE(informed_[0].find(line), std::string::npos) << informed_[0];
  const std::string journal = RunJournalPath(GetIndexFolder(kOutlookStore));
  EXPECT_NE(plat::ProfileGetString(journal, "LOG", "FINISHED"), "");
  EXPECT_EQ(plat::ProfileGetString(journal, "LOG2", "NOT READ"), line);
  EXPECT_EQ(ReadRunJournalNotRead(GetIndexFolder(kOutlookStore)), line);
}

TEST_F(IndexProgressTest, ALockHeldElsewhereSkipsTheRunWithoutAQuestion) {
  TKELMemailMainForm& f = Start();
  // A second handle on the indexing mutex plays the part of another process that is indexing.
  plat::NamedMutex other;
  ASSERT_TRUE(other.Create(kIndexingMutexName));
  ASSERT_TRUE(other.TryAcquire());
  EXPECT_EQ(f.RunIndexOperation("Go?", "Updating %s index", "UPDATE"), kRunCancelled);
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(fake::Calls("ZUD_Function").empty());
  // Without the release the calls below would again end as kRunCancelled and never reach the
  // question.
  other.Release();
  // Declining: 7, and the reminder only for CREATE.
  ready_ = false;
  EXPECT_EQ(f.RunIndexOperation("Go?", "Updating %s index", "UPDATE"), kRunDeclined);
  EXPECT_TRUE(informed_.empty());
  EXPECT_EQ(f.RunIndexOperation("Go?", "Initializing %s index", "CREATE"), kRunDeclined);
  EXPECT_EQ(informed_.size(), 1u);
}

TEST_F(IndexProgressTest, MessagesDuringARunWaitForItsEnd) {
  fake::GetScript().run_messages = {{'A', ""}, {'E', ""}, {'G', ""}};
  fake::GetScript().finds["budget"] = {};
  // The callback is written before Start returns the window, so it captures this variable by
  // reference; it is filled in before the run begins.
  TKELMemailMainForm* window = nullptr;
  bool deferred_seen = false;
  TKELMemailMainForm& f = Start([&](TProgressForm& form) {
    auto* t = new QTimer(&form);
    // The timer pointer is captured by value because the local variable is gone when the timer
    // fires. It is stopped on the first hit, so the actions happen once.
    QObject::connect(t, &QTimer::timeout, &form, [&, t] {
      if (form.stage() != rsReading) return;
      t->stop();
      window->ResultsActionExecute();
      window->HandleMessage(WM_INDEXRUNSTARTING, 0);
      deferred_seen = window->ResultsPanel()->isVisible();  // not yet handled
    });
    t->start(0);
  });
  window = &f;
  EXPECT_EQ(f.RunIndexOperation("Go?", "Updating %s index", "UPDATE"), kRunDone);
  EXPECT_TRUE(deferred_seen);
  EXPECT_TRUE(f.HomePanel()->isVisible());
}

TEST_F(IndexProgressTest, AnUnfinishedRunOffersARebuildBeforeSearching) {
  TKELMemailMainForm& f = Start();
  const std::string ol = GetIndexFolder(kOutlookStore);
  // A journal that names a stage but no finish is what marks the run as unfinished.
  WriteRunJournalStage(ol, rsDeindexing);
  ready_ = false;
  f.IndexComboBoxEx()->setCurrentIndex(1);
  f.QueryComboBox()->setEditText("budget");
  // Forgets the engine calls made during startup, so the last check speaks for this search alone.
  fake::ClearLog();
  f.SearchNowActionExecute();
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find("unfinished index update"), std::string::npos);
  // Declining the rebuild also gives up the search.
  EXPECT_TRUE(fake::Calls("Perform_Find").empty());
}

}  // namespace
}  // namespace kelm
