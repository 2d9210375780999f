// The search program's main road on the real engine: a written Outlook
// Express store of generated messages is chosen at the first start, indexed
// with progress, searched, its first result opened and stepped to its next
// hit. Run under a virtual X server, it keeps screenshots of the main window
// in $KELM_SCREENSHOT_DIR for review.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "app/program/run_journal.h"
#include "app/program/user_folders.h"
#include "app/search/index_progress.h"
#include "app/search/main_form.h"
#include "app/test_support/test_helpers.h"
#include "platform/ini/profile.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Each test starts on a fresh profile.
void FreshProfile() {
  setenv("KELM_NO_INDEXER", "1", 1);
  std::error_code ec;
  std::filesystem::remove_all(UserDataFolderPath(), ec);
  std::filesystem::remove_all(std::getenv("KELM_SETTINGS_DIR"), ec);
  std::filesystem::create_directories(std::getenv("KELM_SETTINGS_DIR"));
}

void Shot(QWidget& w, const char* name) {
  const char* dir = std::getenv("KELM_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  QDir().mkpath(dir);
  w.grab().save(QString(dir) + "/" + name + ".png");
}

TEST(SearchProgramTest, AThousandMessagesAreIndexedSearchedAndRead) {
  FreshProfile();
  const std::string store = test::MakeTempDir("oe-store");
  QProcess writer;
  writer.start(QString::fromStdString(ProgramFolder() + "kelm-mail-fixtures"),
               {"oe-store", QString::fromStdString(store), "1000"});
  ASSERT_TRUE(writer.waitForFinished(120000));
  ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();

  TKELMemailMainForm::Options o;
  o.outlook = false;  // this machine keeps Outlook Express mail only
  o.beep = false;
  o.web_home = false;  // the engine road; the home page has its own browser test
  std::vector<std::string> questions;
  o.confirm = [&](const std::string& q) {
    questions.push_back(q);
    return true;
  };
  std::vector<std::string> informed;
  o.inform = [&](const std::string& t) { informed.push_back(t); };
  o.ask_locations = [&](std::vector<TStoreLocation>& stores, bool) {
    for (TStoreLocation& s : stores)
      if (s.store == kOutlookExpressStore) s.location.folder = store;
    return true;
  };
  int stages_seen = 0;
  o.run_updater = [&](TIndexUpdater& u) {
    u.on_form = [&](TProgressForm& form) {
      auto* t = new QTimer(&form);
      QObject::connect(t, &QTimer::timeout, &form, [&form, &stages_seen] {
        stages_seen |= 1 << form.stage();
        if (form.stage() == rsReading && !(stages_seen & 64)) {
          stages_seen |= 64;
          form.StatisticsButtonClick();
          Shot(form, "progress");
        }
      });
      t->start(0);
    };
    return u.Execute(nullptr);
  };
  TKELMemailMainForm form(std::move(o));
  form.resize(1000, 700);
  form.FormCreate();
  ASSERT_TRUE(test::WaitFor([&] { return form.ready(); }, 300000));
  EXPECT_TRUE(questions.empty());  // the mail-locations window was the question
  EXPECT_TRUE(informed.empty()) << (informed.empty() ? "" : informed[0]);
  EXPECT_TRUE(stages_seen & (1 << rsReading));
  const std::string folder = GetIndexFolder(kOutlookExpressStore);
  EXPECT_NE(plat::ProfileGetString(RunJournalPath(folder), "LOG", "FINISHED"), "");
  Shot(form, "home");

  // Type a query and press Enter.
  form.SearchTypeComboBox()->setCurrentIndex(1);
  QTest::keyClicks(form.QueryComboBox()->lineEdit(), "text");
  QTest::keyClick(form.QueryComboBox()->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(form.StatusText(), "Found 1,000 hits in 1,000 documents");

  form.QueryComboBox()->setEditText("");
  QTest::keyClicks(form.QueryComboBox()->lineEdit(), "message");
  QTest::keyClick(form.QueryComboBox()->lineEdit(), Qt::Key_Return);
  EXPECT_TRUE(form.StatusText().startsWith("Found ")) << form.StatusText().toStdString();
  EXPECT_TRUE(form.StatusText().contains("documents"));
  ASSERT_GE(form.Results()->RowCount(), 1000);
  EXPECT_EQ(form.Results()->SelectedRow(), 0);
  ASSERT_TRUE(test::WaitFor([&] { return form.Preview()->HasContent(); }));
  EXPECT_TRUE(form.Preview()->toPlainText().contains("message", Qt::CaseInsensitive));
  const int first = form.Preview()->CurrentHitLine();
  EXPECT_GT(first, 0);
  EXPECT_FALSE(form.FilenameLabel2()->text().isEmpty());
  Shot(form, "results");
  // The next hit is one below the lines in view: one line in view.
  TMainPreview& preview = *form.Preview();
  preview.setFixedHeight(preview.LineHeight() * 3 / 2 + preview.height() - preview.viewport()->height());
  QApplication::processEvents();
  form.UpdateActions();
  ASSERT_TRUE(form.Action("NextHitAction")->isEnabled());
  form.Action("NextHitAction")->trigger();
  EXPECT_GT(form.Preview()->CurrentHitLine(), first);
  Shot(form, "next-hit");
  form.close();
}

// Damaged mail chosen at the first start: the run ends and says what it
// found, and the window goes on searching.
TEST(SearchProgramTest, DamagedMailNeitherCrashesNorHangsTheRun) {
  FreshProfile();
  const std::string dir = test::MakeTempDir("damaged");
  std::string junk(3000, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  test::WriteFile(dir + "/folders.dbx", "\xCF\xAD\x12\xFE" + junk.substr(0, 200));  // the magic, then garbage
  test::WriteFile(dir + "/Inbox.dbx", junk);
  test::WriteFile(dir + "/broken.pst", "!BDN" + junk);
  TKELMemailMainForm::Options o;
  o.beep = false;
  o.web_home = false;  // the engine road; the home page has its own browser test
  o.confirm = [](const std::string&) { return true; };
  std::vector<std::string> informed;
  o.inform = [&](const std::string& t) { informed.push_back(t); };
  o.ask_locations = [&](std::vector<TStoreLocation>& stores, bool) {
    for (TStoreLocation& s : stores) {
      if (s.store == kOutlookExpressStore)
        s.location.folder = dir;
      else
        s.location.files = {dir + "/broken.pst"};
    }
    return true;
  };
  TKELMemailMainForm form(std::move(o));
  form.resize(800, 600);
  form.FormCreate();
  ASSERT_TRUE(test::WaitFor([&] { return form.ready(); }, 300000));
  // Either both runs finished (nothing readable indexed) or the failure was told.
  for (const char* store : {kOutlookStore, kOutlookExpressStore}) {
    const std::string journal = RunJournalPath(GetIndexFolder(store));
    const bool finished = !plat::ProfileGetString(journal, "LOG", "FINISHED").empty();
    EXPECT_TRUE(finished || !informed.empty()) << store;
  }
  form.SearchTypeComboBox()->setCurrentIndex(1);
  form.QueryComboBox()->setEditText("message");
  form.SearchNowActionExecute();
  EXPECT_FALSE(form.StatusText().isEmpty());
  form.close();
}

}  // namespace
}  // namespace kelm
