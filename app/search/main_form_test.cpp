/*
 * Drives the whole main window against a scripted fake engine and checks what a user would see,
 * what is stored and which calls reached the engine. The fixture gives each test an empty profile
 * and three messages; Start builds a window, runs FormCreate and waits for the posted FormReady.
 * Scripts and answers have to be in place before the step that uses them, since the window asks
 * for them as it runs. A second Start destroys the first window, so references to it end there,
 * while the profile on disk stays for the new one.
 */
#include "app/search/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QStyle>
#include <QDateTimeEdit>
#include <QTest>
#include <QScrollBar>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/components/kelm_document.h"
#include "app/program/program_dialogs.h"
#include "app/program/program_settings.h"
#include "app/program/run_journal.h"
#include "app/program/user_folders.h"
#include "app/program/web_addresses.h"
#include "app/search/index_progress.h"
#include "app/search/index_statistics.h"
#include "app/test_support/fake_engine.h"
#include "app/test_support/test_helpers.h"
#include "app/test_support/url_catcher.h"
#include "app/views/column_dialog.h"
#include "app/views/list_view_ex.h"
#include "app/windows/alpha_image.h"
#include "app/windows/bullet_list.h"
#include "app/windows/hyperlink.h"
#include "app/windows/kelm_hint_window.h"
#include "platform/ini/profile.h"
#include "platform/mapi/mapi.h"
#include "platform/registry/registry.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;

// The exact text expected in a new KELM.CFG. The significant characters are the ten digits and the
// byte values 192 to 255 without 215 and 247, which makes 62 bytes more. The tests compare the
// whole file, so a change of one line end in the seed shows up.
std::string Seed(const std::string& name) {
  std::string sig;
  for (int b = 192; b <= 255; ++b)
    if (b != 215 && b != 247) sig += static_cast<char>(b);
  return "Version 6\r\nNAME " + name + "\r\n\r\nSIGNIFICANT 0123456789" + sig +
         "\r\nINSIGNIFICANT '/`\r\n\r\nConcurrent Set\r\nSummaryIndexing Set\r\nMetaTitles Set\r\nDateRecognition "
         "Set\r\nNumberRecognition Set\r\nDotHandling Set\r\n";
}

// Replaces the window's outside contacts, such as questions, notices, the mail-locations window
// and index runs, with callbacks that record what they were given. The environment has to supply
// KELM_SETTINGS_DIR and HOME, whose values become paths here.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With this set LoadSettings skips SetIndexerAutoStart, so a test run leaves the indexer's
    // automatic start as it is.
    setenv("KELM_NO_INDEXER", "1", 1);
    fake::Reset();
    // Each test starts on a fresh profile.
    std::error_code ec;
    // The error_code form reports a failed removal in ec instead of throwing out of SetUp.
    fs::remove_all(UserDataFolderPath(), ec);
    fs::remove_all(std::getenv("KELM_SETTINGS_DIR"), ec);
    // The line above removed the settings folder itself, so it has to be made again before
    // anything is stored.
    fs::create_directories(std::getenv("KELM_SETTINGS_DIR"));
    // Message i has number i, sender "Ann i" and i hits, so a test can tell from the heading which
    // message is shown.
    for (int i = 1; i <= 3; ++i) {
      fake::Document d;
      d.number = i;
      d.location = "Mapi: Inbox - Message " + std::to_string(i);
      d.title = "FROM: Ann " + std::to_string(i);
      d.hits = i;
      // The literals are split after an escape because a hex escape takes every hex digit that
      // follows: "\x01Dear" would swallow the D, e and a. The word "budget" stands in the second
      // and fourth lines, which the hit-stepping test relies on.
      d.lines = {"\x02\x11\x01" "Dear team,", "the \x06" "budget\x02 is due", "bye", "more \x06" "budget\x02 here"};
      fake::GetScript().documents.push_back(d);
    }
  }
  void TearDown() override {
    // The window is destroyed while the script it was started with still stands; the fake is
    // cleared after that.
    form_.reset();
    fake::Reset();
  }

  // Builds, creates and waits for one window. build_answer is the reply both to yes-or-no
  // questions and to the mail-locations window, so the default declines both. The recording lists
  // are not emptied here and go on growing over several starts in one test.
  TKELMemailMainForm& Start(std::vector<std::string> args = {}, bool build_answer = false) {
    TKELMemailMainForm::Options o;
    o.arguments = std::move(args);
    o.beep = false;
    o.confirm = [this, build_answer](const std::string& q) {
      questions_.push_back(q);
      return build_answer;
    };
    o.inform = [this](const std::string& t) { informed_.push_back(t); };
    o.ask_locations = [this, build_answer](std::vector<TStoreLocation>& stores, bool first_start) {
      // Copied before the answers are filled in, so shown_ holds what the window offered and not
      // what the user chose.
      shown_ = stores;
      shown_first_start_ = first_start;
      for (TStoreLocation& s : stores) {
        asked_.push_back(s.store);
        // A store without an entry in answers_ keeps the location it was shown with; an entry with
        // empty fields clears it.
        auto it = answers_.find(s.store);
        if (it != answers_.end()) s.location = it->second;
      }
      return build_answer;
    };
    // Read at this moment, so a test that wants mail to be found sets mail_folder_ before it calls
    // Start.
    o.mail_search_folder = mail_folder_;
    // Stands in for a whole index run without touching any index. run_error_ is looked up when the
    // run happens, so a test can make one run succeed and the next fail with the same window. A
    // failure is written to the journal of each folder but added to the errors once.
    o.run_updater = [this](TIndexUpdater& u) {
      // The journal as a run keeps it: cleared as it starts, a failure's text.
      for (const auto& i : u.items()) {
        run_captions_.push_back(i.caption);
        ClearRunJournal(i.folder);
        if (!run_error_.empty()) WriteRunJournalError(i.folder, run_error_);
      }
      if (run_error_.empty()) return kRunDone;
      u.errors.push_back(run_error_);
      return kRunFailed;
    };
    form_ = std::make_unique<TKELMemailMainForm>(std::move(o));
    form_->resize(900, 600);
    form_->FormCreate();
    // FormReady is posted, so it needs the event loop that the wait gives it. EXPECT is used
    // because an ASSERT would need a function returning void, and this one returns the window.
    EXPECT_TRUE(test::WaitFor([this] { return form_->ready(); }));
    return *form_;
  }

  // Type 0 is the web style, 1 the program's own command style and 2 natural language. The
  // action's method is called directly, so the search is tried even when the button would be
  // disabled.
  void Search(const QString& text, int type) {
    form_->SearchTypeComboBox()->setCurrentIndex(type);
    form_->QueryComboBox()->setEditText(text);
    form_->SearchNowActionExecute();
  }

  // Both stores' folders hold a built index of three messages.
  static void MarkBuilt() {
    for (const char* store : {kOutlookStore, kOutlookExpressStore}) {
      const std::string dir = GetIndexFolder(store);
      test::WriteFile(dir + "KELM.IXC", "");
      // The document count is a 32-bit value at offset 325; setting its low byte to 3 and leaving
      // the rest zero gives three messages.
      std::string header(kIndexHeaderRead, '\0');
      header[325] = 3;
      test::WriteFile(dir + "KELM.IXB", header);
    }
  }

  // The callbacks handed to this window write to the lists below, which is why TearDown destroys
  // it while they still exist.
  std::unique_ptr<TKELMemailMainForm> form_;
  std::vector<std::string> questions_, informed_, asked_, run_captions_;
  std::string run_error_;  // of the index runs; empty: they succeed
  std::vector<TStoreLocation> shown_;  // what the mail-locations window was given
  bool shown_first_start_ = false;
  std::map<std::string, TMailLocation> answers_;  // the user's choice by store
  // A folder meant to be absent, so that a first start finds no mail unless a test names another.
  std::string mail_folder_ = std::string(std::getenv("HOME")) + "/no-mail-here";
};

// With no program registered and no location stored both stores are offered, and two stores bring
// the joint entry, hence three items.
TEST_F(MainFormTest, AFreshProfileIsSeededAndAsksOnceToCreate) {
  TKELMemailMainForm& f = Start();
  ASSERT_EQ(f.IndexComboBoxEx()->count(), 3);
  EXPECT_EQ(f.IndexComboBoxEx()->itemText(0), "All Emails");
  EXPECT_EQ(f.IndexComboBoxEx()->itemText(1), "Outlook Emails");
  EXPECT_EQ(f.IndexComboBoxEx()->itemText(2), "Outlook Express Emails");
  const std::string ol = GetIndexFolder(kOutlookStore), oe = GetIndexFolder(kOutlookExpressStore);
  EXPECT_EQ(test::ReadFile(ol + "KELM.CFG"), Seed("Outlook"));
  EXPECT_EQ(test::ReadFile(ol + "KELM.MAL"), "[KELM MAPI]\r\nFolders=*\r\n");
  EXPECT_EQ(test::ReadFile(oe + "KELM.CFG"), Seed("Outlook Express"));
  EXPECT_EQ(test::ReadFile(oe + "KELM.MAL"), "[KELM OUTLOOK EXPRESS 5]\r\nFolders=*\r\n");
  // The joint entry is first in the combo box but last in indexes(), and its folder is the two
  // store folders with a comma between.
  EXPECT_EQ(f.indexes().back().folder, ol + "," + oe);
  // One window asks where each store's mail is; declined, it says what then.
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(shown_first_start_);
  EXPECT_EQ(informed_, std::vector<std::string>{"Please ensure that the index is updated or rebuilt before searching."});
  EXPECT_EQ(asked_, (std::vector<std::string>{kOutlookStore, kOutlookExpressStore}));
  // A declined window must not lead to a run.
  EXPECT_TRUE(run_captions_.empty());
}

// All the files that start-up looks for exist beforehand, with a content no seed would have, so a
// rewrite of KELM.CFG would show.
TEST_F(MainFormTest, AnIndexWithItsFilesNeedsNoBuilding) {
  for (const char* store : {kOutlookStore, kOutlookExpressStore}) {
    const std::string dir = GetIndexFolder(store);
    test::WriteFile(dir + "KELM.CFG", "mine");
    test::WriteFile(dir + "KELM.MAL", "mine");
    test::WriteFile(dir + "KELM.IXC", "");
  }
  Start();
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(test::ReadFile(GetIndexFolder(kOutlookStore) + "KELM.CFG"), "mine");  // never overwritten
}

TEST_F(MainFormTest, TheArgumentSelectsAStoreWithoutRegardToCase) {
  const struct {
    const char* arg;
    // Positions in the combo box: 0 is the joint entry, 1 and 2 the stores. An unknown argument
    // leaves the default, 0.
    int item;
  } kCases[] = {{"/MSOE", 2}, {"/msoe", 2}, {"/MsO", 1}, {"/other", 0}};
  for (const auto& c : kCases) {
    Start({c.arg});
    EXPECT_EQ(form_->IndexComboBoxEx()->currentIndex(), c.item) << c.arg;
    // The window is dropped without close(), and the last case expects item 0, so the choice made
    // by an earlier pass must not have been stored.
    form_.reset();
  }
}

// The fake looks finds up by the text that reaches it, so each key is the query after translation:
// "budget plans" in web style has to arrive as "budget AND plans" to give three messages.
TEST_F(MainFormTest, EverySearchTypeShowsItsCounts) {
  fake::GetScript().finds["budget"] = {1, 2};                 // KELM Style
  fake::GetScript().finds["budget AND plans"] = {1, 2, 3};    // Web Style, translated
  fake::GetScript().finds["what is the budget"] = {3};        // Natural Language
  TKELMemailMainForm& f = Start();
  Search("budget", 1);
  EXPECT_EQ(f.StatusText(), "Found 2 hits in 2 documents");
  EXPECT_TRUE(f.ResultsPanel()->isVisible());
  EXPECT_EQ(f.Results()->RowCount(), 2);
  EXPECT_EQ(f.Results()->SelectedRow(), 0);
  Search("budget plans", 0);
  EXPECT_EQ(f.StatusText(), "Found 3 hits in 3 documents");
  Search("what is the budget", 2);
  EXPECT_EQ(f.StatusText(), "Found 1 hit in 1 document");
  // Natural language goes through an engine call of its own, so exactly one such call is expected
  // for the three searches.
  EXPECT_EQ(fake::Calls("Perform_English_Find").size(), 1u);
  // "All Emails" passes both folders to the engine.
  const std::string ol = GetIndexFolder(kOutlookStore), oe = GetIndexFolder(kOutlookExpressStore);
  const auto opens = fake::Calls("Open_Database");
  ASSERT_FALSE(opens.empty());
  // The engine gets the folders without their closing separator, which the two substr calls cut
  // off, and with a comma between them.
  EXPECT_NE(opens.back().find(ol.substr(0, ol.size() - 1) + "," + oe.substr(0, oe.size() - 1)), std::string::npos);
  // The count comes from a static method, yet searches of earlier tests must not show in it: three
  // searches here, three counted.
  EXPECT_EQ(TKELMemailMainForm::GetTotalQueryCount(), 3);
  // The query box's history keeps the plain searches, the last first.
  EXPECT_EQ(f.QueryComboBox()->itemText(0), "what is the budget");
  const int kept = f.QueryComboBox()->count();
  // The next start finds it again, and the box completes from it.
  TKELMemailMainForm& again = Start();
  ASSERT_EQ(again.QueryComboBox()->count(), kept);
  EXPECT_EQ(again.QueryComboBox()->itemText(0), "what is the budget");
  EXPECT_TRUE(again.QueryComboBox()->currentText().isEmpty());
}

// Each dragged file takes one offer beside the descriptor's: a selection
// the format list cannot hold starts no drag and says why.
TEST_F(MainFormTest, ASelectionTooLargeToDragStartsNoDrag) {
  // Needs one format for each row, one for the descriptor and one for the text. With a limit of M,
  // M rows need M + 2 and M - 1 rows need M + 1, both too many; M - 2 rows need exactly M.
  std::vector<int32_t> many;
  for (int32_t i = 1; i <= kMaxClipboardFormats; ++i) many.push_back(i);
  fake::GetScript().finds["many"] = many;
  TKELMemailMainForm& f = Start();
  Search("many", 1);
  // Three messages are scripted, but the rows come from the found numbers, so the list is as long
  // as the limit.
  ASSERT_EQ(f.Results()->RowCount(), kMaxClipboardFormats);
  bool dragged = false;
  // Replaces the real drag, which would wait for the mouse. It is reached only once BeginDrag has
  // accepted the selection, so the flag tells a refusal from a start.
  f.ResultsDragSource()->drag_loop = [&](TDataObject*, Qt::DropActions) {
    dragged = true;
    return Qt::CopyAction;
  };
  f.Results()->SelectAllRows();
  EXPECT_FALSE(f.ResultsDragSource()->BeginDrag(QPoint(5, 5), {}));
  EXPECT_FALSE(dragged);
  EXPECT_EQ(f.StatusText(), "Exceed maximum allowed formats");
  // One row fewer is still one format too many (the text's); two fewer drag.
  f.Results()->selectionModel()->select(f.Results()->model().index(0, 0),
                                        QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  EXPECT_FALSE(f.ResultsDragSource()->BeginDrag(QPoint(5, 5), {}));
  f.Results()->selectionModel()->select(f.Results()->model().index(1, 0),
                                        QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  EXPECT_TRUE(f.ResultsDragSource()->BeginDrag(QPoint(5, 5), {}));
  EXPECT_TRUE(dragged);
}

// The two forms of the sentence: singular for one hit in one document, plural with a comma at the
// thousands for 12345 hits in 2.
TEST_F(MainFormTest, OneHitAndThousands) {
  EXPECT_EQ(FoundText(1, 1), "Found 1 hit in 1 document");
  EXPECT_EQ(FoundText(12345, 2), "Found 12,345 hits in 2 documents");
}

TEST_F(MainFormTest, NothingFoundAQueryErrorAndNoIndexAreToldApart) {
  using Kind = TKELMemailMainForm::TNoResultsKind;
  // In the expected texts %1 stands for the caption of the selected index and is filled in below.
  // For an index fault the status is the heading, a blank, and the engine's message with its
  // number in place of the "ERROR:" prefix. The case with line breaks in its message expects them
  // joined to one line.
  const struct {
    bool built;
    const char* error;  // of Perform_Find; empty: none
    Kind kind;
    const char* heading;
    const char* status;
    bool suggestions;
  } kCases[] = {
      {true, "", Kind::kNothingFound, "Your search returned no results.", "Your search returned no results.", true},
      {true, "No references satisfied your search terms", Kind::kNothingFound, "Your search returned no results.",
       "Your search returned no results.", true},
      {true, "Not enough closing brackets", Kind::kQueryError, "Your search could not be run.",
       "Not enough closing brackets", false},
      {true, "ERROR:  No KELM index in directory", Kind::kNoIndex, "There is no index to search yet.",
       "There is no index to search yet.", false},
      {true, "ERROR:  Index is currently being updated - try later", Kind::kIndexFault,
       "The index of %1 is being updated.",
       "The index of %1 is being updated. Error 608: Index is currently being updated - try later", false},
      {true, "ERROR:  Corruption detected in index - use KELM Utilities to reindex: /X/KELM.IXB Rc=255",
       Kind::kIndexFault, "The index of %1 is damaged.",
       "The index of %1 is damaged. Error 2029: Corruption detected in index - use KELM Utilities to reindex: "
       "/X/KELM.IXB Rc=255",
       false},
      {true, "ERROR:  Not an KELM index: /X/KELM.IXB", Kind::kIndexFault,
       "The index folder of %1 holds files that are not an index of this program.",
       "The index folder of %1 holds files that are not an index of this program. Error 2019: Not an KELM index: "
       "/X/KELM.IXB",
       false},
      {true, "ERROR:  This index was created using a different version of KELM. \n\r\n\rPlease use the REINDEX",
       Kind::kIndexFault, "The index of %1 was made by another version of the program.",
       "The index of %1 was made by another version of the program. Error 2020: This index was created using a "
       "different version of KELM. Please use the REINDEX",
       false},
      {true, "ERROR:  File cannot be opened: /X/KELM.IXB Rc=005 - no permission to read or write it",
       Kind::kIndexFault, "The index of %1 cannot be opened.",
       "The index of %1 cannot be opened. Error 2011: File cannot be opened: /X/KELM.IXB Rc=005 - no permission to "
       "read or write it",
       false},
      {false, "", Kind::kNoIndex, "There is no index to search yet.", "There is no index to search yet.", false},
  };
  for (const auto& c : kCases) {
    fake::Reset();
    std::error_code ec;
    // Each case decides for itself whether an index exists, so the folders of the case before are
    // removed along with the fake's script.
    fs::remove_all(UserDataFolderPath(), ec);
    if (c.built) MarkBuilt();
    if (*c.error) fake::GetScript().errors["Perform_Find"] = c.error;
    TKELMemailMainForm& f = Start();
    // The same text is searched in every case; the scripted error and the presence of an index
    // decide the outcome, not the open bracket.
    Search("(harbour AND", 1);
    const QString caption = f.IndexComboBoxEx()->currentText();
    const QString heading = QString(c.heading).replace("%1", caption);
    const QString status = QString(c.status).replace("%1", caption);
    EXPECT_EQ(f.NoResultsKind(), c.kind) << c.error;
    EXPECT_TRUE(f.NoResultsPanel()->isVisible()) << c.error;
    EXPECT_EQ(f.NoResultsHeading()->text(), heading) << c.error;
    EXPECT_EQ(f.StatusText(), status) << c.error;
    EXPECT_EQ(f.UpSellLink()->isVisible(), c.suggestions) << c.error;
    EXPECT_EQ(f.IndexNowButton()->isVisible(), c.kind == Kind::kNoIndex) << c.error;
    // A rebuild is offered where it mends the index.
    const bool rebuild = c.kind == Kind::kIndexFault && !heading.contains("being updated") && !heading.contains("cannot be opened");
    EXPECT_EQ(f.RebuildNowButton()->isVisible(), rebuild) << c.error;
    if (c.kind == Kind::kQueryError) {
      EXPECT_EQ(f.NoResultsDetail()->text(), c.status);
    }
    if (c.kind == Kind::kIndexFault) {
      // The advice, then the engine's numbered error.
      EXPECT_TRUE(f.NoResultsDetail()->text().endsWith(status.mid(heading.size() + 1))) << c.error;
    }
    // The whole text fits the panel.
    EXPECT_TRUE(f.NoResultsPanel()->rect().contains(f.NoResultsDetail()->geometry())) << c.error;
    form_.reset();
  }
}

// The engine names an index file upper-cased with a "\\" before it: the
// user reads the folder as this system writes it.
TEST_F(MainFormTest, ADamagedIndexIsNamedByItsNativePath) {
  MarkBuilt();
  const std::string ol = GetIndexFolder(kOutlookStore);
  // Builds the engine's spelling from the native one: /home/ann/ix/ becomes /HOME/ANN/IX\KELM.IXB.
  // The window has to find its way back to the folder's real case, which upper-casing has lost.
  std::string engine_form = ol.substr(0, ol.size() - 1) + "\\KELM.IXB";
  // toupper is defined for unsigned char values and EOF, so a byte above 127 has to be cast before
  // the call where char is signed.
  for (char& c : engine_form) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  fake::GetScript().errors["Perform_Find"] =
      "ERROR:  Corruption detected in index - use KELM Utilities to reindex: " + engine_form + " Rc=255";
  TKELMemailMainForm& f = Start();
  Search("harbour", 1);
  const std::string status = f.StatusText().toStdString(), detail = f.NoResultsDetail()->text().toStdString();
  EXPECT_NE(status.find(ol + "KELM.IXB Rc=255"), std::string::npos) << status;
  EXPECT_NE(detail.find(ol + "KELM.IXB Rc=255"), std::string::npos) << detail;
}

TEST_F(MainFormTest, IndexNowOnTheNoIndexPanelStartsTheRun) {
  TKELMemailMainForm& f = Start();
  // Drops whatever the start asked, so a question found later can only come from the click.
  questions_.clear();
  Search("harbour", 1);
  ASSERT_TRUE(f.IndexNowButton()->isVisible());
  // Questions are declined by default in this fixture, so the click gets as far as asking and no
  // run follows.
  QTest::mouseClick(f.IndexNowButton(), Qt::LeftButton);
  ASSERT_FALSE(questions_.empty());  // the run's own question
}

// Checks both guards: the disabled action, and the method itself, which must not reach the engine
// when it is called past the action.
TEST_F(MainFormTest, ThePromptDisablesSearchNow) {
  TKELMemailMainForm& f = Start();
  f.QueryComboBox()->setEditText("");
  f.UpdateActions();
  EXPECT_FALSE(f.Action("SearchNowAction")->isEnabled());
  // The log is cleared so that the calls read below are those of this search alone.
  fake::ClearLog();
  f.SearchNowActionExecute();
  EXPECT_TRUE(fake::Calls("Perform_Find").empty());
}

// The fields are searched first as one command query and the typed text then narrows that result:
// {1, 2} and {2} leave one message. Field 2 is To and field 4 is Subject in the query text.
TEST_F(MainFormTest, AdvancedFieldsMakeACommandQueryWithoutConflation) {
  fake::GetScript().finds["(FIELD 2 (smith)) and (FIELD 4 (budget))"] = {1, 2};
  fake::GetScript().finds["plans"] = {2};
  TKELMemailMainForm& f = Start();
  // Conflation is switched on so that the flags=0 of the field query proves it was left out there
  // on purpose.
  f.search().options = sfConflate;
  // The link toggles the panel, so it is clicked only when the panel is hidden. A plain click
  // could close it, and the fields of a closed panel are not used.
  if (f.AdvancedPanel()->isHidden()) f.LinkAdvancedClick();
  f.ToEdit()->setText("smith");
  f.SubjectEdit()->setText("budget");
  fake::ClearLog();
  Search("plans", 0);
  const auto finds = fake::Calls("Perform_Find");
  ASSERT_EQ(finds.size(), 2u);
  EXPECT_NE(finds[0].find("(FIELD 2 (smith)) and (FIELD 4 (budget)) flags=0"), std::string::npos);
  EXPECT_NE(finds[1].find("plans"), std::string::npos);
  EXPECT_EQ(f.StatusText(), "Found 1 hit in 1 document");
  EXPECT_EQ(f.QueryComboBox()->findText("plans"), -1);  // advanced searches stay out of the history
}

// The heading, the preview and the selection show the narrowed result's
// first message, and stay with it through a re-sort.
TEST_F(MainFormTest, ThePreviewFollowsANarrowingAndAResort) {
  // The fields give 1, 2, 3 and "october" narrows them to 2, 3, so the first message changes from
  // Ann 1 to Ann 2 while the selected row stays 0.
  fake::GetScript().finds["(FIELD 1 (weber))"] = {1, 2, 3};
  fake::GetScript().finds["october"] = {2, 3};
  TKELMemailMainForm& f = Start();
  if (f.AdvancedPanel()->isHidden()) f.LinkAdvancedClick();
  f.FromEdit()->setText("weber");
  Search("", 0);
  // The heading may be filled after the search has returned, so the test waits for it before
  // narrowing.
  ASSERT_TRUE(test::WaitFor([&] { return f.TitleLabel2()->text() == "Ann 1"; }));
  Search("october", 0);
  ASSERT_TRUE(test::WaitFor([&] { return f.TitleLabel2()->text() == "Ann 2"; })) << f.TitleLabel2()->text().toStdString();
  EXPECT_EQ(f.Results()->SelectedRow(), 0);
  ASSERT_TRUE(test::WaitFor([&] { return f.Preview()->CurrentDocument() && f.Preview()->CurrentDocument()->GetDocumentNumber() == 2; }));
  // The reversed order puts message 2 on row 1. A window that kept the row instead of the message
  // would show Ann 3.
  f.search().SortByCode(-1);  // 3, 2
  // Lets updates posted by the sort run before the list and heading are read.
  QApplication::processEvents();
  EXPECT_EQ(f.search().current_row(), 1);
  EXPECT_EQ(f.Results()->SelectedRow(), 1);
  EXPECT_EQ(f.TitleLabel2()->text(), "Ann 2");
  EXPECT_EQ(f.Preview()->CurrentDocument()->GetDocumentNumber(), 2);
}

TEST_F(MainFormTest, TheAdvancedFieldsAloneMakeASearch) {
  fake::GetScript().finds["(FIELD 1 (smith))"] = {1, 2};
  TKELMemailMainForm& f = Start();
  if (f.AdvancedPanel()->isHidden()) f.LinkAdvancedClick();
  f.QueryComboBox()->setEditText("");
  EXPECT_FALSE(f.Action("SearchNowAction")->isEnabled());
  f.FromEdit()->setText("smith");
  // UpdateActions is not called here: the edit itself has to refresh the button.
  EXPECT_TRUE(f.Action("SearchNowAction")->isEnabled());
  fake::ClearLog();
  // Enter in a field searches as the button does.
  QTest::keyClick(f.FromEdit(), Qt::Key_Return);
  const auto finds = fake::Calls("Perform_Find");
  ASSERT_EQ(finds.size(), 1u);  // no empty narrowing step
  EXPECT_NE(finds[0].find("(FIELD 1 (smith))"), std::string::npos);
  EXPECT_EQ(f.StatusText(), "Found 2 hits in 2 documents");
  // A closed panel's fields make no query.
  f.LinkAdvancedClick();
  EXPECT_FALSE(f.Action("SearchNowAction")->isEnabled());
}

TEST_F(MainFormTest, ThePreviewShowsTextOnlyAndItsHeadingValuesBesideTheirLabels) {
  fake::GetScript().finds["budget"] = {1};
  TKELMemailMainForm& f = Start();
  EXPECT_FALSE(f.Preview()->GutterVisible());
  EXPECT_FALSE(f.Preview()->ShowMargin());
  EXPECT_EQ(f.Preview()->TextOrigin(), 2);
  Search("budget", 1);
  ASSERT_TRUE(test::WaitFor([&] { return f.Preview()->HasContent(); }));
  // A message that fits the view is shown from its first line.
  EXPECT_EQ(f.Preview()->TopLine(), 0);
  const QLabel* value = f.TitleLabel2();
  ASSERT_TRUE(value->isVisible());
  const QWidget* heading = value->parentWidget();
  // Stays 0 when no label has the text, and the assertion below then stops the test before a
  // distance is measured from nowhere.
  int label_right = 0;
  for (QLabel* l : heading->findChildren<QLabel*>())
    if (l->text() == "From/To:") label_right = l->geometry().right();
  ASSERT_GT(label_right, 0);
  // The gap is measured between the label's right edge and the value's left edge, in pixels, so a
  // value pushed to a far column fails.
  EXPECT_LT(value->geometry().left() - label_right, 20);
}

TEST_F(MainFormTest, CtrlAInTheSearchBoxEnablesCutAndCopy) {
  TKELMemailMainForm& f = Start();
  QLineEdit* box = f.QueryComboBox()->lineEdit();
  box->setFocus();
  QTest::keyClicks(box, "harbour");
  // Starts from no selection, so the later enabling can be put down to Ctrl+A.
  box->deselect();
  // Focus may be reported for the edit line or for the combo box around it; either will do.
  ASSERT_TRUE(f.focusWidget() == box || f.focusWidget() == f.QueryComboBox());
  f.UpdateActions();
  EXPECT_FALSE(f.Action("CopyTargetAction")->isEnabled());
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(box->selectedText(), "harbour");
  // Read straight after the key, without UpdateActions, so the change of selection has to refresh
  // the actions by itself.
  EXPECT_TRUE(f.Action("CutTargetAction")->isEnabled());
  EXPECT_TRUE(f.Action("CopyTargetAction")->isEnabled());
}

TEST_F(MainFormTest, TheDefaultColumnsAreAllInViewAndTheArrowClearsItsCaption) {
  fake::GetScript().finds["budget"] = {1, 2};
  TKELMemailMainForm& f = Start();
  f.resize(1000, 700);  // the program's first size
  Search("budget", 1);
  QHeaderView* header = f.Results()->header();
  ASSERT_EQ(header->count(), 7);
  int right = 0;
  // The largest right edge is taken over all sections, because the visual order of the columns
  // need not follow their index.
  for (int i = 0; i < header->count(); ++i) right = std::max(right, header->sectionPosition(i) + header->sectionSize(i));
  EXPECT_LE(right, f.Results()->viewport()->width());
  // The columns may fall short of the list's width by no more than a vertical scroll bar and 8
  // pixels.
  EXPECT_GE(right, f.Results()->viewport()->width() - f.Results()->verticalScrollBar()->sizeHint().width() - 8)
      << "the set fills the list";
  // From/To and Subject get the room; every other column holds its caption.
  const auto caption_of = [&](int i) {
    return f.Results()->model().headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
  };
  // The start value is wider than any column here, so the first text column replaces it in the
  // minimum.
  int text_width = 0, narrowest_text = 1 << 20;
  for (int i = 0; i < header->count(); ++i) {
    if (caption_of(i) == "From/To" || caption_of(i) == "Subject") {
      narrowest_text = std::min(narrowest_text, header->sectionSize(i));
      text_width += header->sectionSize(i);
    } else {
      EXPECT_GE(header->sectionSize(i), header->fontMetrics().horizontalAdvance(caption_of(i)))
          << caption_of(i).toStdString();
    }
  }
  // The two text columns together get about two fifths of the list: at 700 pixels that is 280,
  // less 20 of tolerance, so at least 260.
  EXPECT_GE(text_width, f.Results()->viewport()->width() * 2 / 5 - 20);
  EXPECT_GE(narrowest_text, header->fontMetrics().horizontalAdvance("Walter Hansen"));
  // Sorted by "Hit Count", a caption at the right of its column: the arrow stands before it.
  auto* arrows = dynamic_cast<TListViewExHeader*>(header);
  ASSERT_NE(arrows, nullptr);
  int hits = -1;
  for (int i = 0; i < header->count(); ++i)
    if (f.Results()->model().headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() == "Hit Count") hits = i;
  ASSERT_GE(hits, 0);
  // The arrow is set directly on the header, which tests its place without depending on the
  // current sort.
  arrows->SetArrow(hits, 1);
  const QRect arrow = arrows->ArrowRect(hits);
  const int caption = header->fontMetrics().horizontalAdvance("Hit Count");
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  // The caption is aligned right, so it begins a margin and its own width before the section's
  // end. A section from 100 to 180 with margin 4 and a 60-pixel caption gives 116, and the arrow
  // has to end by there.
  const int caption_left = header->sectionViewportPosition(hits) + header->sectionSize(hits) - margin - caption;
  EXPECT_LE(arrow.right(), caption_left);
  EXPECT_GE(arrow.left(), header->sectionViewportPosition(hits));
}

TEST_F(MainFormTest, AHandOffThatFailsIsTold) {
  fake::GetScript().finds["budget"] = {1};
  TKELMemailMainForm& f = Start();
  informed_.clear();  // the first start's
  // No program takes web pages here (no handler on this platform).
  f.Action("OnlineInfoAction")->trigger();
  ASSERT_EQ(informed_.size(), 1u);
  EXPECT_EQ(informed_[0], WebPageNotShownText(kWebSite));
  Search("budget", 1);
  // Copied into a string, since the pointer from getenv need not stay valid once setenv has
  // changed the variable.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::string empty = test::MakeTempDir("bin");
  setenv("PATH", empty.c_str(), 1);  // no xdg-email
  f.UpdateActions();
  f.Action("SendAction")->trigger();
  // Restored before the assertions, because a failing ASSERT leaves the test at once and later
  // tests would run with the empty folder as their PATH.
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(informed_.size(), 2u);
  EXPECT_EQ(informed_[1], kNoMailProgram);
  fs::remove_all(empty);
}

TEST_F(MainFormTest, PreviewShowsTheFirstResultAndStepsToTheNextHit) {
  fake::GetScript().finds["budget"] = {1, 2};
  TKELMemailMainForm& f = Start();
  // One line in view: the next hit is below it.
  f.Preview()->setFixedHeight(f.Preview()->LineHeight() * 3 / 2 + f.Preview()->height() -
                              f.Preview()->viewport()->height());
  Search("budget", 1);
  ASSERT_TRUE(test::WaitFor([&] { return f.Preview()->HasContent(); }));
  EXPECT_EQ(f.TitleLabel2()->text(), "Ann 1");
  const QString text = f.Preview()->toPlainText();
  EXPECT_TRUE(text.endsWith("Dear team,\nthe budget is due\nbye\nmore budget here")) << text.toStdString();
  EXPECT_EQ(f.Preview()->CurrentHitLine(), 2);
  // The loaded message enables the step without anything else happening.
  ASSERT_TRUE(test::WaitFor([&] { return f.Action("NextHitAction")->isEnabled(); }));
  EXPECT_FALSE(f.Action("PreviousHitAction")->isEnabled());
  f.NextHitActionExecute();
  EXPECT_EQ(f.Preview()->CurrentHitLine(), 4);
  EXPECT_FALSE(f.Action("NextHitAction")->isEnabled());
  EXPECT_TRUE(f.Action("PreviousHitAction")->isEnabled());
  // Scrolling by hand refreshes both.
  f.Preview()->verticalScrollBar()->setValue(0);
  EXPECT_TRUE(f.Action("NextHitAction")->isEnabled());
  EXPECT_FALSE(f.Action("PreviousHitAction")->isEnabled());
  EXPECT_EQ(f.Action("NextHitAction")->shortcut(), QKeySequence(Qt::Key_F8));
  EXPECT_EQ(f.Action("PreviousHitAction")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F8));
  f.NextDocumentActionExecute();
  EXPECT_EQ(f.Results()->SelectedRow(), 1);
}

TEST_F(MainFormTest, TheResultListShowsTheProgramsColumnsAndResetsTheirOrder) {
  TKELMemailMainForm& f = Start();
  // Takes the window as a parameter because the test starts three of them, and the first reference
  // is dead after the second start.
  const auto captions_of = [](TKELMemailMainForm& form) {
    std::vector<std::string> out;
    for (const TKELMSearchResultColumn& c : form.Results()->Columns().Items()) out.push_back(c.Caption.toStdString());
    return out;
  };
  const auto captions = [&] { return captions_of(f); };
  const std::vector<std::string> kDefault = {"From/To", "Subject", "Hit Count", "Relevance", "Date", "Size", "Folder"};
  EXPECT_EQ(captions(), kDefault);
  // The set as built; the first show fits it to the list.
  f.Results()->ResetColumns();
  EXPECT_EQ(f.Results()->Columns().Item(0).Width, 200);
  EXPECT_EQ(f.Results()->Columns().Item(1).Width, 300);
  EXPECT_EQ(f.Results()->Columns().Item(3).ColumnType, scRelevanceBar);
  EXPECT_EQ(f.Results()->model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "From/To");
  // The chooser offers only the program's columns.
  const struct {
    TKELMSearchColumnType type;
    bool offered;
  } kOffered[] = {{scTitle, true},         {scPath, false},     {scWordCount, true},  {scHitCount, false},
                  {scRelevance, false},    {scRelevanceBar, true}, {scPhrasedHits, true}, {scLastModified, true},
                  {scFormatCode, false},   {scFormat, false},   {scDocNum, false},    {scFileSize, true},
                  {scAbsoluteFilname, false}, {scFilename, true}, {scFolder, true},     {scOwnerData, true}};
  // Relevance can be chosen as a bar but not as a plain number, and the hit count is refused
  // although the default set has such a column, so the offer is not simply the default list.
  for (const auto& c : kOffered) EXPECT_EQ(f.Results()->ColumnEnabled(c.type), c.offered) << c.type;
  // Changes both the order and the number of columns, so the reset has to bring back a missing
  // column as well as the order.
  f.Results()->Columns().Move(0, 5);
  f.Results()->Columns().Remove(1);
  ASSERT_NE(captions(), kDefault);
  f.ResetColumnOrder();
  EXPECT_EQ(captions(), kDefault);
  // The layout is kept at exit and found at the next start.
  f.Results()->Columns().Move(0, 2);
  const std::vector<std::string> moved = captions();
  f.close();
  TKELMemailMainForm& again = Start();
  EXPECT_EQ(captions_of(again), moved);
  // A damaged layout gives the program's columns.
  again.close();
  ASSERT_TRUE(OpenSettingsKey());
  // The length is given because the bytes contain zeros, which would end a C string after the
  // first byte.
  WriteSettingBinary("Results", "\x05\0\0", 3);
  CloseSettingsKey();
  TKELMemailMainForm& third = Start();
  EXPECT_EQ(captions_of(third), kDefault);
}

// Every value set here differs from the one a fresh profile gives, so a setting that was not
// stored or not read shows up.
TEST_F(MainFormTest, SettingsRoundTrip) {
  TKELMemailMainForm& f = Start();
  f.IndexComboBoxEx()->setCurrentIndex(2);
  f.SearchTypeComboBox()->setCurrentIndex(2);
  if (f.AdvancedPanel()->isHidden()) f.LinkAdvancedClick();
  f.SetPreviewPaneVisible(false);
  f.search().options = sfConflate;
  f.search().conflation = TKELMSearchConflation::cfPlurals;
  f.search().SortByCode(-12);
  f.setGeometry(QRect(40, 30, 640, 480));
  f.SaveSettings();
  // Destroyed without close(), so what is read below comes from the explicit SaveSettings.
  form_.reset();
  {
    // The batch ends with this block, before the next window opens its own.
    SettingsBatch batch;
    // Stored as the enum's value plus 1: cfPlurals is 0, so 1 is expected, while 0 would mean
    // conflation is off.
    EXPECT_EQ(ReadSettingInteger("Conflation", -1), 1);
    EXPECT_EQ(ReadSettingInteger("Sort", 0), -12);
    EXPECT_FALSE(ReadSettingBool("PreviewPane", true));
    EXPECT_TRUE(ReadSettingBool("ShowAdvanced", false));
    int32_t main[11] = {};
    ASSERT_TRUE(ReadSettingBinary("Main", main, sizeof main));
    EXPECT_EQ(main[0], 44);
    EXPECT_EQ(main[2], 1);  // shown normally
    // Right and bottom are kept one past the last pixel, so the plain difference is the width: 680
    // - 40 = 640.
    EXPECT_EQ(main[9] - main[7], 640);
    EXPECT_EQ(main[10] - main[8], 480);
  }
  TKELMemailMainForm& g = Start();
  EXPECT_EQ(g.IndexComboBoxEx()->currentIndex(), 2);
  EXPECT_EQ(g.SearchTypeComboBox()->currentIndex(), 2);
  EXPECT_FALSE(g.AdvancedPanel()->isHidden());
  EXPECT_FALSE(g.Action("PreviewPaneAction")->isChecked());
  EXPECT_TRUE(g.search().options & sfConflate);
  EXPECT_EQ(g.search().conflation, TKELMSearchConflation::cfPlurals);
  EXPECT_EQ(g.search().Sort().GetSortCode(), -12);
  EXPECT_EQ(g.geometry().size(), QSize(640, 480));
}

TEST_F(MainFormTest, ASavedShowAdvancedOfFalseClosesThePanel) {
  {
    // Written before the first window exists, so Start has to find it as a setting left by an
    // earlier session.
    SettingsBatch batch;
    WriteSettingBool("ShowAdvanced", false);
  }
  TKELMemailMainForm& f = Start();
  EXPECT_TRUE(f.AdvancedPanel()->isHidden());
  // The link toggles the panel and says which way it goes.
  THyperlink* link = f.AdvancedLink();
  EXPECT_EQ(link->Caption(), "Advanced >>");
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_FALSE(f.AdvancedPanel()->isHidden());
  EXPECT_EQ(link->Caption(), "Advanced <<");
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_TRUE(f.AdvancedPanel()->isHidden());
  EXPECT_EQ(link->Caption(), "Advanced >>");
}

// An index run of the indexer lets the search go and gives it back: the
// user's query, fields, selected message and list stay as they were.
// Update Index on the Tools menu keeps the search as the indexer's run does,
// and so does a run that fails (what the index held is searched again).
TEST_F(MainFormTest, TheProgramsOwnUpdateKeepsTheSearch) {
  fake::GetScript().finds["budget"] = {1, 2, 3};
  MarkBuilt();
  TKELMemailMainForm& f = Start({}, true);
  Search("budget", 1);
  for (const std::string failure : {"", "Disk full"}) {
    run_error_ = failure;
    // Row 1 and not 0, so a list that was merely filled afresh with its first row selected would
    // fail.
    f.search().SetCurrentDocument(1);
    const size_t asked = questions_.size();
    f.UpdateIndexActionExecute();
    EXPECT_EQ(questions_.size(), asked + 1) << "the update's own question only" << failure;
    EXPECT_TRUE(f.search().Active()) << failure;
    EXPECT_TRUE(f.ResultsPanel()->isVisible()) << failure;
    EXPECT_EQ(f.search().current_row(), 1) << failure;
    EXPECT_EQ(f.QueryComboBox()->currentText(), "budget") << failure;
    // The home page marks the index the failed run left as it was.
    bool marked = false;
    // One index with a problem text is enough, and after the successful run none may have one.
    for (const HomeIndex& i : f.GetHomeData().indexes) marked = marked || !i.problem.empty();
    EXPECT_EQ(marked, !failure.empty()) << failure;
  }
}

TEST_F(MainFormTest, TheIndexerMessagesKeepTheSearchAndReloadOverTheBus) {
  // The sender query already includes message 4, so the result is limited to three by "budget"
  // alone, and the update can add the fourth there.
  fake::GetScript().finds["(FIELD 1 (weber))"] = {1, 2, 3, 4};
  fake::GetScript().finds["budget"] = {1, 2, 3};
  TKELMemailMainForm& f = Start();
  ASSERT_TRUE(f.program_window()->published());
  if (f.AdvancedPanel()->isHidden()) f.LinkAdvancedClick();
  f.FromEdit()->setText("weber");
  Search("budget", 1);
  ASSERT_TRUE(f.ResultsPanel()->isVisible());
  f.search().SetCurrentDocument(2);
  ASSERT_EQ(f.Results()->SelectedRow(), 2);
  // The message goes to every search program that is listening, so the count is at least this
  // window but may be higher.
  EXPECT_GE(NotifySearchPrograms(WM_INDEXRUNSTARTING), 1);
  // The search is let go while the result panel, the query and the fields stay on screen; the
  // lines below check that.
  ASSERT_TRUE(test::WaitFor([&] { return !f.search().Active(); }));
  EXPECT_TRUE(f.ResultsPanel()->isVisible());
  EXPECT_EQ(f.QueryComboBox()->currentText(), "budget");
  EXPECT_EQ(f.FromEdit()->text(), "weber");
  // Taken before the finish is announced, because a reload could otherwise be counted in before
  // the wait begins.
  const int reloads = f.home_reloads();
  fake::GetScript().finds["budget"] = {1, 2, 3, 4};  // the update added a message
  fake::Document d;
  d.number = 4;
  d.title = "FROM: Ann 4";
  fake::GetScript().documents.push_back(d);
  EXPECT_GE(NotifySearchPrograms(WM_INDEXRUNFINISHED), 1);
  ASSERT_TRUE(test::WaitFor([&] { return f.home_reloads() > reloads; }));
  EXPECT_TRUE(f.search().Active());
  EXPECT_TRUE(f.ResultsPanel()->isVisible());
  EXPECT_EQ(f.search().engine().GetDocumentCount(), 4);
  ASSERT_TRUE(f.search().GetDocument(-1));
  // Row 2 held message 3 before the run, and the same message has to be current after it.
  EXPECT_EQ(f.search().GetDocument(-1)->GetDocumentNumber(), 3);
  EXPECT_EQ(f.Results()->SelectedRow(), f.search().current_row());
  EXPECT_EQ(f.FromEdit()->text(), "weber");
  // 2011 selects a store.
  f.HandleMessage(WM_SELECTMAILSTORE, 1);
  EXPECT_EQ(f.IndexComboBoxEx()->currentIndex(), 2);
}

TEST_F(MainFormTest, TheMailLocationsGoToTheSettingsAndKELMMAL) {
  Start();
  const std::string ol = GetIndexFolder(kOutlookStore), oe = GetIndexFolder(kOutlookExpressStore);
  TMailLocation pst;
  pst.files = {"/home/ann/mail/archive.pst", "/home/ann/mail/current.pst"};
  // One save writes three places that have to agree: the settings, the mail profile with its list
  // of files, and KELM.MAL, which names the profile.
  ASSERT_TRUE(TKELMemailMainForm::SaveMailLocation(kOutlookStore, ol, pst));
  EXPECT_EQ(TKELMemailMainForm::StoredMailLocation(kOutlookStore).files, pst.files);
  std::vector<std::string> files;
  ASSERT_TRUE(plat::mapi::ReadProfile("KELMemail", &files));
  EXPECT_EQ(files, pst.files);
  EXPECT_EQ(plat::ProfileGetString(ol + "KELM.MAL", "KELM MAPI", "Profile"), "KELMemail");
  EXPECT_EQ(plat::ProfileGetString(ol + "KELM.MAL", "KELM MAPI", "Folders"), "*");
  TMailLocation root;
  root.folder = "/home/ann/OE Store";
  ASSERT_TRUE(TKELMemailMainForm::SaveMailLocation(kOutlookExpressStore, oe, root));
  // KELM.MAL gets the folder in Windows form with a drive letter, while the settings return it as
  // it was given.
  EXPECT_EQ(plat::ProfileGetString(oe + "KELM.MAL", "KELM OUTLOOK EXPRESS 5", "Dir"), "C:\\home\\ann\\OE Store");
  EXPECT_EQ(TKELMemailMainForm::StoredMailLocation(kOutlookExpressStore).folder, root.folder);
  // A name that would add a line to the files is refused.
  TMailLocation bad;
  bad.folder = "/tmp/x\r\n[KELM INTERNET]";
  EXPECT_FALSE(TKELMemailMainForm::SaveMailLocation(kOutlookExpressStore, oe, bad));
  // The refused name carried a section line, so a single section shows that nothing of it reached
  // the file.
  EXPECT_EQ(plat::ProfileSections(oe + "KELM.MAL").size(), 1u);
}

TEST_F(MainFormTest, OnlyTheStoresWithAChosenLocationAreOffered) {
  TMailLocation root;
  root.folder = "/home/ann/OE Store";
  // Saved before the window exists, which is what makes this store alone be offered. One store
  // brings no joint entry, so the box has one item.
  ASSERT_TRUE(TKELMemailMainForm::SaveMailLocation(kOutlookExpressStore, GetIndexFolder(kOutlookExpressStore), root));
  EXPECT_EQ(plat::ProfileGetString(GetIndexFolder(kOutlookExpressStore) + "KELM.MAL", "KELM OUTLOOK EXPRESS 5", "Folders"), "*");
  TKELMemailMainForm& f = Start();
  ASSERT_EQ(f.IndexComboBoxEx()->count(), 1);
  EXPECT_EQ(f.IndexComboBoxEx()->itemText(0), "Outlook Express Emails");
  // Its index is still to be made: the window shows the kept location.
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].location.folder, root.folder);
  // found marks a location discovered on disk; a stored one is shown without a search, so it stays
  // false.
  EXPECT_FALSE(shown_[0].found);
}

TEST_F(MainFormTest, TheFirstStartShowsTheMailFoundAndIndexesTheStoresChosen) {
  mail_folder_ = test::MakeTempDir("mail");
  // The upper-case extension has to be recognised too, while the text file beside it is passed
  // over.
  test::WriteFile(mail_folder_ + "/Documents/Outlook Files/archive.PST", "x");
  test::WriteFile(mail_folder_ + "/Documents/Outlook Files/notes.txt", "x");
  test::WriteFile(mail_folder_ + "/.hidden/other.pst", "x");  // hidden folders are not looked in
  answers_[kOutlookStore].files = {mail_folder_ + "/Documents/Outlook Files/archive.PST"};
  answers_[kOutlookExpressStore] = {};  // left empty: not indexed
  TKELMemailMainForm& f = Start({}, true);
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_TRUE(shown_first_start_);
  EXPECT_EQ(shown_[0].caption, "Outlook Emails");
  EXPECT_EQ(shown_[0].location.files, answers_[kOutlookStore].files);
  EXPECT_TRUE(shown_[0].found);
  EXPECT_EQ(shown_[0].index_folder, GetIndexFolder(kOutlookStore));
  EXPECT_FALSE(shown_[1].found);
  // Accepting the window is the answer: no second question.
  EXPECT_TRUE(questions_.empty());
  // One run for the one store with a location. The second store was left empty and has no
  // registered program, so it never gets into the list to index.
  EXPECT_EQ(run_captions_, std::vector<std::string>{"Initializing Outlook index"});
  EXPECT_EQ(f.StatusText(), "Indexing has finished: your mail is ready to search.");
  EXPECT_EQ(TKELMemailMainForm::StoredMailLocation(kOutlookStore).files, answers_[kOutlookStore].files);
  // Tools > Mail Locations shows what is kept, and a change offers a run.
  answers_[kOutlookStore].files.push_back("/home/ann/more.pst");
  f.Action("MailLocationAction")->trigger();
  EXPECT_FALSE(shown_first_start_);
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0].location.files.size(), 1u);
  EXPECT_EQ(TKELMemailMainForm::StoredMailLocation(kOutlookStore).files.size(), 2u);
  ASSERT_EQ(questions_.size(), 1u);
  fs::remove_all(mail_folder_);
}

TEST_F(MainFormTest, AFailedRunNamesTheIndexFolderAsTheSystemWritesIt) {
  const std::string ol = GetIndexFolder(kOutlookStore);
  std::string windows = "C:" + ol + "KELM.MAL";
  // Gives the path as a Windows program would: /home/ann/ix/KELM.MAL becomes
  // C:\HOME\ANN\IX\KELM.MAL. The notice has to show the folder in its native case and without the
  // drive letter.
  for (char& c : windows) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  run_error_ = "mail systems of " + windows + " are not set up or failed to log on";
  answers_[kOutlookStore].files = {"/home/ann/a.pst"};
  Start({}, true);
  ASSERT_EQ(informed_.size(), 1u);
  EXPECT_NE(informed_[0].find("mail systems of " + ol + "KELM.MAL are not set up"), std::string::npos) << informed_[0];
}

TEST_F(MainFormTest, NoLocationChosenIndexesNothingAndSaysSo) {
  // The window is accepted, but there are no answers, no mail to find and no registered program,
  // so the list of stores to index is empty and a notice takes the place of a run.
  Start({}, true);
  EXPECT_TRUE(run_captions_.empty());
  ASSERT_EQ(informed_.size(), 1u);
  EXPECT_NE(informed_[0].find("No mail location was chosen"), std::string::npos);
}

TEST_F(MainFormTest, AFailedFirstCreationIsOfferedAgain) {
  MarkBuilt();
  const std::string ol = GetIndexFolder(kOutlookStore);
  // Replaces the built header by one with a document count of zero. Together with the journal's
  // error below this is a first creation that failed, although the index files exist.
  test::WriteFile(ol + "KELM.IXB", std::string(kIndexHeaderRead, '\0'));  // no documents
  WriteRunJournalStage(ol, rsScanning);
  WriteRunJournalError(ol, "mail systems of KELM.MAL are not set up");
  TKELMemailMainForm& f = Start();
  // One index needs building, but the window lists the locations of both stores, so both are asked
  // for.
  EXPECT_EQ(asked_.size(), 2u);
  EXPECT_FALSE(IndexIsBuilt(ol));
  EXPECT_TRUE(IndexIsBuilt(GetIndexFolder(kOutlookExpressStore)));
  (void)f;
}

// A date range alone is a search: every message, filtered to the range.
TEST_F(MainFormTest, ADateRangeAloneCanBeSearched) {
  // The engine needs some query to filter, so the window sends this one for a search that has only
  // dates, and the range travels in the filter block.
  fake::GetScript().finds["(FIELD 1 (from))"] = {1, 2, 3};
  TKELMemailMainForm& f = Start();
  if (f.AdvancedPanel()->isHidden()) f.LinkAdvancedClick();
  f.QueryComboBox()->setEditText("");
  EXPECT_FALSE(f.Action("SearchNowAction")->isEnabled());
  f.DatesComboBox()->setCurrentIndex(2);  // the last week
  EXPECT_TRUE(f.Action("SearchNowAction")->isEnabled());
  f.SearchNowActionExecute();
  const auto finds = fake::Calls("Perform_Find");
  ASSERT_EQ(finds.size(), 1u);
  EXPECT_NE(finds[0].find("(FIELD 1 (from))"), std::string::npos) << finds[0];
  EXPECT_EQ(fake::LastFilterBlock().size(), 412u);
  EXPECT_TRUE(f.ResultsPanel()->isVisible());
  f.DatesComboBox()->setCurrentIndex(0);
  // Back to no date limit there is nothing left to search for, so the button is disabled again.
  EXPECT_FALSE(f.Action("SearchNowAction")->isEnabled());
}

TEST_F(MainFormTest, TodayFiltersFromMidnightToMidnight) {
  fake::GetScript().finds["budget"] = {1, 2};
  TKELMemailMainForm& f = Start();
  if (f.AdvancedPanel()->isHidden()) f.LinkAdvancedClick();
  f.SelectDateRange(1);
  // A date far from today, so that a filter taken from the picker by mistake would fail the
  // comparison.
  f.StartDatePicker()->setDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5)));  // not used for "Today"
  Search("budget", 1);
  const std::string block = fake::LastFilterBlock();
  ASSERT_EQ(block.size(), 412u);
  // Reads year, month and day as three 16-bit values. They are copied out because an offset in the
  // block need not be aligned for direct access.
  auto date = [&](size_t at) {
    int16_t y, m, d;
    std::memcpy(&y, &block[at], 2);
    std::memcpy(&m, &block[at + 2], 2);
    std::memcpy(&d, &block[at + 4], 2);
    return QDate(y, m, d);
  };
  EXPECT_EQ(date(406), QDate::currentDate());
  // The block holds the end of the range at 400 and its start at 406. The end is the next
  // midnight, so the whole of today is inside.
  EXPECT_EQ(date(400), QDate::currentDate().addDays(1));
  // A dated search stays out of the query history.
  EXPECT_EQ(f.QueryComboBox()->findText("budget"), -1);
}

// A recent search run again shows its own fields: a dated one its dates as
// a range, and the advanced panel for a dated or advanced one.
TEST_F(MainFormTest, ARecentDatedSearchRestoresItsRangeAndTheAdvancedPanel) {
  fake::GetScript().finds["budget"] = {1, 2};
  TKELMemailMainForm& f = Start();
  ASSERT_TRUE(f.AdvancedPanel()->isHidden());
  TKELMemailQuery q;
  q.SetSlot(qsQuery, "budget");
  q.SetDated(true);
  q.GetFilter().start_date = ToDayCount(QDateTime(QDate(2004, 3, 1), QTime(0, 0)));
  // Noon adds half a day to the day count, so the restored time shows that the fraction is kept
  // and not only the date.
  q.GetFilter().end_date = ToDayCount(QDateTime(QDate(2004, 4, 15), QTime(12, 0)));
  f.RunQuery(q, true);
  // Item 8 is the free range, the one that uses both pickers. A stored search has fixed dates, so
  // it comes back as such and not as a relative choice like the last week.
  EXPECT_EQ(f.DatesComboBox()->currentIndex(), 8);
  EXPECT_EQ(f.StartDatePicker()->dateTime(), QDateTime(QDate(2004, 3, 1), QTime(0, 0)));
  EXPECT_EQ(f.EndDatePicker()->dateTime(), QDateTime(QDate(2004, 4, 15), QTime(12, 0)));
  EXPECT_FALSE(f.AdvancedPanel()->isHidden());
  // A plain one leaves the panel as it is.
  TKELMemailQuery plain;
  plain.SetSlot(qsQuery, "budget");
  f.RunQuery(plain, true);
  EXPECT_FALSE(f.AdvancedPanel()->isHidden());
}

TEST_F(MainFormTest, ABlankInACommandQueryArmsTheOperatorMenu) {
  TKELMemailMainForm& f = Start();
  // Type 1 is the command style, where operators are written out; the blank after a word is what
  // starts the timer.
  f.SearchTypeComboBox()->setCurrentIndex(1);
  QLineEdit* e = f.QueryComboBox()->lineEdit();
  QTest::keyClicks(e, "cat ");
  EXPECT_TRUE(f.MenuAssistedTimer()->isActive());
  EXPECT_EQ(f.MenuAssistedTimer()->interval(), 750);
  QTest::keyClicks(e, "d");  // any other key cancels it
  EXPECT_FALSE(f.MenuAssistedTimer()->isActive());
  f.SearchTypeComboBox()->setCurrentIndex(0);  // only command-style queries are assisted
  QTest::keyClicks(e, " ");
  EXPECT_FALSE(f.MenuAssistedTimer()->isActive());
  TKELMemailMainForm::AutoMenuAssist = false;
  f.SearchTypeComboBox()->setCurrentIndex(1);
  QTest::keyClicks(e, " ");
  EXPECT_FALSE(f.MenuAssistedTimer()->isActive());
  // The switch is static and outlives the window, so it is put back for the tests that follow.
  TKELMemailMainForm::AutoMenuAssist = true;
}

TEST_F(MainFormTest, EnterSearchesForTheChosenCandidate) {
  fake::GetScript().finds["budget"] = {1, 2};
  TKELMemailMainForm& f = Start();
  f.show();
  // The completion draws on the history, so this search is made first to put "budget" there.
  Search("budget", 1);
  f.QueryComboBox()->clearEditText();
  // Drops that first search from the log, so the single find expected at the end is the one made
  // by Enter.
  fake::ClearLog();
  QLineEdit* e = f.QueryComboBox()->lineEdit();
  e->setFocus();
  QTest::keyClicks(e, "bud");
  ASSERT_TRUE(f.QueryComboBox()->Completion().ListVisible());
  QTest::keyClick(e, Qt::Key_Down);
  EXPECT_EQ(f.QueryComboBox()->currentText(), "budget");
  // The same keys through the box, as a real keyboard gives them.
  QTest::keyClick(e, Qt::Key_Escape);
  f.QueryComboBox()->clearEditText();
  // Here the keys go to the combo box, not its edit line. The typed text must arrive once, and
  // Enter must search once and not in both widgets.
  QTest::keyClicks(f.QueryComboBox(), "bud");
  EXPECT_EQ(f.QueryComboBox()->currentText(), "bud");
  ASSERT_TRUE(f.QueryComboBox()->Completion().ListVisible());
  QTest::keyClick(f.QueryComboBox(), Qt::Key_Down);
  EXPECT_EQ(f.QueryComboBox()->currentText(), "budget");
  QTest::keyClick(f.QueryComboBox(), Qt::Key_Return);
  EXPECT_FALSE(f.QueryComboBox()->Completion().ListVisible());
  const auto finds = fake::Calls("Perform_Find");
  ASSERT_EQ(finds.size(), 1u);
  EXPECT_NE(finds[0].find("budget"), std::string::npos);
  EXPECT_EQ(f.StatusText(), "Found 2 hits in 2 documents");
}

TEST_F(MainFormTest, StatisticsFromACraftedAndAShortHeader) {
  const std::string dir = test::MakeTempDir("stats") + "/";
  std::string header(kIndexHeaderRead, '\0');
  // Copies the value in, since offsets such as 325 and 329 are not aligned for a 32-bit write.
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&header[at], &v, 4); };
  // 2024-03-15 10:30:00 and 2024-04-01 08:00:00 as DOS date-times.
  put32(34, ((2024 - 1980) << 25 | 3 << 21 | 15 << 16) | (10 << 11 | 30 << 5));
  put32(38, ((2024 - 1980) << 25 | 4 << 21 | 1 << 16) | (8 << 11));
  put32(325, 1000);
  put32(329, 7);
  put32(333, 8);
  // The highest 16-bit value, which would come back as -1 if the field were read as signed.
  const uint16_t c4 = 65535;
  std::memcpy(&header[337], &c4, 2);
  test::WriteFile(dir + "KELM.IXB", header + "more bytes after the header");
  const TKELMIndexStatistics s(dir);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.documents, 1000);
  EXPECT_EQ(s.count2, 7);
  EXPECT_EQ(s.count3, 8);
  EXPECT_EQ(s.count4, 65535);
  EXPECT_DOUBLE_EQ(s.created, EncodeDate(2024, 3, 15) + 10.5 / 24);
  EXPECT_DOUBLE_EQ(s.last_updated, EncodeDate(2024, 4, 1) + 8.0 / 24);
  // All four counts lie within these 430 bytes, yet a header shorter than kIndexHeaderRead is
  // refused as a whole, so documents stays 0.
  test::WriteFile(dir + "KELM.IXB", header.substr(0, 430));
  const TKELMIndexStatistics short_one(dir.substr(0, dir.size() - 1));  // also without the "/"
  EXPECT_FALSE(short_one.valid);
  EXPECT_EQ(short_one.created, -1);
  EXPECT_EQ(short_one.documents, 0);
  const TKELMIndexStatistics none(dir + "missing/");
  EXPECT_FALSE(none.valid);
}

TEST_F(MainFormTest, AddressPrefixesAndClauses) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {{"  FROM: Ann  ", "Ann"}, {"from: to: Bob", "Bob"}, {"TO: Carl", "Carl"}, {"Fromage", "Fromage"}};
  for (const auto& c : kCases) EXPECT_EQ(StripAddressPrefix(c.in), c.out) << c.in;
  std::string q;
  // The first clause goes in as it is; " and " is put only before a later one.
  AppendAndClause(q, "(a in from)");
  AppendAndClause(q, "(b in subject)");
  EXPECT_EQ(q, "(a in from) and (b in subject)");
}

TEST_F(MainFormTest, TheOperatorMenuAppendsAtTheEnd) {
  TKELMemailMainForm& f = Start();
  QLineEdit* e = f.QueryComboBox()->lineEdit();
  e->setText("cat");
  f.OnMenuAssistedMenuClick(2);
  EXPECT_EQ(e->text(), "cat ... ");
  // The cursor ends behind the inserted blank, ready for the next word: "cat ... " has 8
  // characters.
  EXPECT_EQ(e->cursorPosition(), 8);
  e->setText("cat dog");
  e->setSelection(0, 3);  // a selection at the start is kept
  f.OnMenuAssistedMenuClick(1);
  EXPECT_EQ(e->text(), "cat dog AND ");
  e->setText("cat dog");
  // Selects "dog". It is taken out first, and since "cat " already ends in a blank the operator
  // follows without a second one.
  e->setSelection(4, 3);  // further on it is removed
  f.OnMenuAssistedMenuClick(5);
  EXPECT_EQ(e->text(), "cat OR ");
}


TEST_F(MainFormTest, ASearchIsKeptFirstInTheStoredRecentList) {
  fake::GetScript().finds["budget"] = {1};
  fake::GetScript().finds["harbour"] = {1};
  TKELMemailMainForm& f = Start();
  Search("budget", 1);
  Search("harbour", 1);
  ASSERT_NE(f.recent_queries()[0], nullptr);
  EXPECT_EQ(f.recent_queries()[0]->GetSlot(qsQuery), "harbour");
  EXPECT_EQ(f.recent_queries()[0]->DocumentCount(), 1);
  TRecentQueries stored;
  // Loaded by a separate object while the window is still open, so each search has to be stored at
  // once and not on closing.
  stored.LoadRecentQueries();
  ASSERT_NE(stored[1], nullptr);
  EXPECT_EQ(stored[1]->GetSlot(qsQuery), "budget");
  EXPECT_EQ(f.home_page(), nullptr);  // offscreen: the text panel stands in
}

TEST_F(MainFormTest, AboutAndOptionsOpenTheirDialogs) {
  TKELMemailMainForm& f = Start();
  for (const char* name : {"AboutAction", "OptionsAction"}) {
    QString shown;
    // Opening the dialog blocks inside trigger(), so the closing step is posted beforehand and
    // runs in the dialog's own event loop. If no dialog comes up, shown stays empty and the check
    // fails.
    QTimer::singleShot(0, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        shown = w->metaObject()->className();
        w->close();
      }
    });
    f.Action(name)->trigger();
    EXPECT_FALSE(shown.isEmpty()) << name;
  }
}

// The captions of a menu of the menu bar, in order.
std::vector<QString> MenuCaptions(TKELMemailMainForm& f, const QString& title) {
  // Stays empty when no menu of the bar has the title, which a comparison with the expected
  // captions then reports.
  std::vector<QString> captions;
  for (QAction* m : f.menuBar()->actions())
    if (m->text() == title && m->menu())
      for (QAction* a : m->menu()->actions()) captions.push_back(a->isSeparator() ? "-" : a->text());
  return captions;
}

TEST_F(MainFormTest, HelpOpensThePageBesideTheProgramAndOnlineInformationTheSite) {
  TKELMemailMainForm& f = Start();
  EXPECT_EQ(MenuCaptions(f, "&Help"),
            (std::vector<QString>{"&Contents and Index", "&Online Information", "-", "&About..."}));
  EXPECT_EQ(f.Action("HelpAction")->shortcut(), QKeySequence(Qt::Key_F1));
  // Takes the addresses of the named schemes that the window hands to the desktop, so no browser
  // is opened.
  test::UrlCatcher desktop({"file", "https"});
  f.Action("HelpAction")->trigger();
  f.Action("OnlineInfoAction")->trigger();
  ASSERT_EQ(desktop.urls.size(), 2u);
  EXPECT_EQ(desktop.urls[0], QUrl::fromLocalFile(QString::fromStdString(ProgramFolder() + "KELMemail.html")));
  EXPECT_EQ(desktop.urls[1], QUrl(kWebSite));
  // The page is there, with the topic the search bar's help image opens.
  const std::string page = test::ReadFile(ProgramFolder() + "KELMemail.html");
  EXPECT_NE(page.find("id=\"searching\""), std::string::npos);
  QTest::mouseClick(f.SearchHelpImage(), Qt::LeftButton);
  ASSERT_EQ(desktop.urls.size(), 3u);
  // The image opens the same local page as the Help action, with the topic added as the address's
  // fragment.
  EXPECT_EQ(desktop.urls[2].fragment(), "searching");
  EXPECT_EQ(desktop.urls[2].toLocalFile(), desktop.urls[0].toLocalFile());
}

TEST_F(MainFormTest, CustomizeColumnsIsOnTheViewMenuWhileResultsShow) {
  TKELMemailMainForm& f = Start();
  const std::vector<QString> view = MenuCaptions(f, "&View");
  EXPECT_NE(std::find(view.begin(), view.end(), "&Customize Columns..."), view.end());
  EXPECT_FALSE(f.Action("CustomizeColumnsAction")->isEnabled());  // the home page shows
  Search("budget", 1);
  ASSERT_TRUE(f.Action("CustomizeColumnsAction")->isEnabled());
  QString shown;
  // Posted before the trigger for the same reason as in the dialog test above: the dialog holds up
  // the call until it is closed. The cast also proves that it is the column dialog.
  QTimer::singleShot(0, [&] {
    if (auto* d = qobject_cast<TFrmColumns*>(QApplication::activeModalWidget())) {
      shown = "columns";
      d->reject();
    }
  });
  f.Action("CustomizeColumnsAction")->trigger();
  EXPECT_EQ(shown, "columns");
}

TEST_F(MainFormTest, TheNoResultsPanelSuggestsAndLinksToTheProducts) {
  // Without built indexes an empty result would be reported as a missing index, and the
  // suggestions would not show.
  MarkBuilt();
  TKELMemailMainForm& f = Start();
  Search("nothing", 1);
  ASSERT_TRUE(f.NoResultsPanel()->isVisible());
  auto* bullets = f.NoResultsPanel()->findChild<TBulletList*>();
  ASSERT_NE(bullets, nullptr);
  EXPECT_EQ(bullets->Strings(), (QStringList{"Check spelling", "Try different search terms", "Try fewer search terms",
                                             "Try using a wildcard (*)", "Update your index"}));
  THyperlink* link = f.UpSellLink();
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->isVisible());
  EXPECT_EQ(link->Caption(),
            "Click here to find out more about KELM products that can search emails, attachments and other files.");
  // The whole caption fits: the panel holds the link's wrapped lines.
  EXPECT_TRUE(f.NoResultsPanel()->rect().contains(link->geometry()));
  test::UrlCatcher desktop({"https"});
  QTest::mouseClick(link, Qt::LeftButton);
  ASSERT_EQ(desktop.urls.size(), 1u);
  EXPECT_EQ(desktop.urls[0], QUrl(kProductsWebPage));
}

TEST_F(MainFormTest, HoveredHomePageLinksSayWhatTheyDo) {
  // Known actions are matched without regard to case, even with an identifier at the end. Another
  // address is shown as it is, and the message about opening a home page address gives an empty
  // text.
  const struct { const char* text; const char* shown; } kCases[] = {
      {"kelm://today/action/clear_queries", "Clear the query history"},
      {"KELM://Today/Action/Query/{1A2B}", "Execute the query"},
      {"kelm://today/action/dismiss_notice/n7", "Dismiss the selected notice"},
      {"kelm://today/styles.css", "kelm://today/styles.css"},
      {"Opening page kelm://today/", ""},
      {"https://www.example.com/news", "https://www.example.com/news"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(TKELMemailMainForm::HomeStatusText(c.text), c.shown) << c.text;
  TKELMemailMainForm& f = Start();
  f.WebBrowserExStatusTextChange("kelm://today/action/clear_queries");
  EXPECT_EQ(f.StatusText(), "Clear the query history");
  Search("budget", 1);
  const QString found = f.StatusText();
  // The home page may write to the status bar only while it is on view; otherwise a late hover
  // would wipe out the count of hits.
  f.WebBrowserExStatusTextChange("kelm://today/action/clear_queries");
  EXPECT_EQ(f.StatusText(), found);  // the results show: unchanged
}

TEST_F(MainFormTest, AnOpenMenuGivesTheWholeStatusBarToHints) {
  TKELMemailMainForm& f = Start();
  Search("budget", 1);
  const QString found = f.StatusText();
  QMenu* file = nullptr;
  for (QAction* m : f.menuBar()->actions())
    if (m->text() == "&File") file = m->menu();
  ASSERT_NE(file, nullptr);
  f.show();
  file->popup(f.mapToGlobal(QPoint(0, 0)));
  ASSERT_TRUE(test::WaitFor([&] { return file->isVisible(); }));
  QWidget* hint = f.statusBar()->findChild<QWidget*>("MenuHintPanel");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  QLabel* status = nullptr;
  for (QLabel* l : f.statusBar()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (l->text() == found) status = l;
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->isVisible());
  file->hide();
  ASSERT_TRUE(test::WaitFor([&] { return !file->isVisible(); }));
  // The panel must be gone from the status bar and not just hidden, since a lookup by name would
  // still find a hidden one.
  EXPECT_EQ(f.statusBar()->findChild<QWidget*>("MenuHintPanel"), nullptr);
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(f.StatusText(), found);
}

TEST_F(MainFormTest, OpenInOutlookOpensTheLinkUnlessTheHotBarPluginIsThere) {
  // The part in brackets at the end of the location is what the link is made from; the other
  // scripted messages have none.
  fake::GetScript().documents[0].location = "Mapi: Inbox - Message 1 [#A/1@@@]";
  fake::GetScript().finds["budget"] = {1, 2};
  TKELMemailMainForm& f = Start();
  Search("budget", 1);
  ASSERT_TRUE(f.Action("ActivateAction")->isEnabled());
  test::UrlCatcher desktop({"outlook"});
  f.Action("ActivateAction")->trigger();
  ASSERT_EQ(desktop.urls.size(), 1u);
  EXPECT_EQ(desktop.urls[0].toString(), "outlook:6C0000");
  plat::RegKey key;
  // The key's existence is enough: no value is written to it before the action is tried again.
  ASSERT_EQ(key.Create(plat::RegRoot::kCurrentUser, "Software\\Classes\\CLSID\\{4DBCFAF7-62E1-4811-8ACC-6511E7192CB4}"),
            plat::kRegOk);
  QString told;
  // The message box blocks the action like any modal dialog, so its text is read and the box
  // accepted by a step posted in advance.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      told = box->text();
      box->accept();
    }
  });
  f.Action("ActivateAction")->trigger();
  EXPECT_NE(told.indexOf("HotBar Outlook plugin"), -1);
  EXPECT_EQ(desktop.urls.size(), 1u);  // nothing more opened
}

TEST_F(MainFormTest, TooltipsShowInTheProgramsHintWindow) {
  TKELMemailMainForm& f = Start();
  f.show();
  QWidget* w = f.SearchNowButton();
  w->setToolTip("Runs the search");
  // Sent by hand, so the test needs neither a resting mouse nor the tooltip delay. The position is
  // given both in the button and on the screen.
  QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(w, &help);
  TKELMHintWindow* hint = ApplicationHintWindow();
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->text(), "Runs the search");
  // Leaving the button has to hide the hint at once, without waiting for a timeout.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w, &leave);
  EXPECT_FALSE(hint->isVisible());
}

}  // namespace
}  // namespace kelm
