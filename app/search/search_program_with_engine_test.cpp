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
#include <QClipboard>
#include <QHeaderView>
#include <QPixmap>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QStringDecoder>
#include <QFile>
#include <QListWidget>
#include <functional>
#include <cstdlib>
#include <filesystem>

#include "app/program/run_journal.h"
#include "app/program/user_folders.h"
#include "app/search/index_progress.h"
#include "app/search/main_form.h"
#include "app/search/mail_locations_form.h"
#include "app/windows/document_form.h"
#include "app/components/kelm_document.h"
#include "app/components/engine_text.h"
#include "app/components/text_routines.h"
#include "app/views/kelm_doc_view.h"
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

// The whole screen, as the user sees it (every window, dialogs included).
void ScreenShot(const char* name) {
  const char* dir = std::getenv("KELM_SCREENSHOT_DIR");
  if (!dir || !*dir || QGuiApplication::platformName() != "xcb") return;
  QDir().mkpath(dir);
  QApplication::processEvents();
  QTest::qWait(200);
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString(dir) + "/" + name + ".png");
}

// Runs fn on the next modal window once it shows (it must close it).
void OnNextModal(std::function<void(QWidget&)> fn) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, fn] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    fn(*modal);
  });
  timer->start(50);
}

QPushButton* ButtonNamed(QWidget& w, const QString& text) {
  for (QPushButton* b : w.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// A silent window on a machine whose Outlook Express mail is in `store`: it
// says yes to every question and finds the store where the locations ask.
TKELMemailMainForm::Options StoreOptions(const std::string& store) {
  TKELMemailMainForm::Options o;
  o.outlook = false;
  o.beep = false;
  o.web_home = false;
  o.confirm = [](const std::string&) { return true; };
  o.ask_locations = [store](std::vector<TStoreLocation>& stores, bool) {
    for (TStoreLocation& s : stores)
      if (s.store == kOutlookExpressStore) s.location.folder = store;
    return true;
  };
  return o;
}

// The first start as a user meets it: the mail-locations window, declined;
// then a search that says there is no index yet.
TEST(SearchProgramTest, TheFirstStartExplainsItselfAndASearchSaysThereIsNoIndex) {
  FreshProfile();
  const std::string mail = std::string(std::getenv("HOME")) + "/Documents/Outlook Files";
  test::WriteFile(mail + "/archive.pst", "x");
  TKELMemailMainForm::Options o;
  o.beep = false;
  o.web_home = false;
  std::vector<std::string> informed;
  o.inform = [&](const std::string& t) { informed.push_back(t); };
  bool shown = false;
  OnNextModal([&](QWidget& w) {
    shown = dynamic_cast<TMailLocationsForm*>(&w) != nullptr;
    if (auto* form = dynamic_cast<TMailLocationsForm*>(&w)) {
      EXPECT_EQ(form->FileList()->count(), 1);
      EXPECT_EQ(form->FileList()->item(0)->text().toStdString(), mail + "/archive.pst");
    }
    ScreenShot("first-start");
    if (QPushButton* later = ButtonNamed(w, "&Later")) later->click();
  });
  TKELMemailMainForm form(std::move(o));
  form.resize(1000, 700);
  form.FormCreate();
  ASSERT_TRUE(test::WaitFor([&] { return form.ready(); }, 60000));
  EXPECT_TRUE(shown);
  ASSERT_EQ(informed.size(), 1u);
  form.SearchTypeComboBox()->setCurrentIndex(0);
  QTest::keyClicks(form.QueryComboBox()->lineEdit(), "harbour");
  QTest::keyClick(form.QueryComboBox()->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(form.NoResultsKind(), TKELMemailMainForm::TNoResultsKind::kNoIndex);
  EXPECT_EQ(form.StatusText(), "There is no index to search yet.");
  ScreenShot("no-index");
  form.close();
  std::filesystem::remove_all(std::string(std::getenv("HOME")) + "/Documents");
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

  // The list copied: other programs read its text as UTF-8 with the accents.
  form.SearchTypeComboBox()->setCurrentIndex(1);
  form.QueryComboBox()->setEditText(QString::fromUtf8("message OR señor"));
  form.SearchNowActionExecute();
  ASSERT_GE(form.Results()->RowCount(), 1);
  form.Results()->setFocus();
  form.CopyResultsToClipboard();
  if (QGuiApplication::platformName() == "xcb") {
    ASSERT_FALSE(QStandardPaths::findExecutable("xclip").isEmpty()) << "xclip (tools/deps/packages.list)";
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
    // The clipboard is this program's: it answers while xclip waits.
    ASSERT_TRUE(test::WaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 20000));
    const QByteArray out = xclip.readAllStandardOutput();
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = strict.decode(out);
    EXPECT_FALSE(strict.hasError()) << out.toStdString();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("message OR señor\n"))) << out.toStdString();
    EXPECT_FALSE(out.contains('\r'));
  }

  // A malformed command query says why in the results panel.
  form.QueryComboBox()->setEditText("(harbour AND");
  form.SearchNowActionExecute();
  EXPECT_EQ(form.NoResultsKind(), TKELMemailMainForm::TNoResultsKind::kQueryError);
  EXPECT_TRUE(form.NoResultsPanel()->isVisible());
  EXPECT_FALSE(form.NoResultsDetail()->text().isEmpty());
  ScreenShot("query-error");

  form.QueryComboBox()->setEditText("message");
  form.SearchNowActionExecute();
  ASSERT_GE(form.Results()->RowCount(), 1);
  // The print dialog offers a PDF file; printed, the file is there.
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    std::shared_ptr<IKELMDocument> d = form.search().GetDocument(-1);
    ASSERT_TRUE(d);
    const QString pdf = DefaultPrintFileName(FromEngineText(d->GetTitle()));
    QFile::remove(pdf);
    OnNextModal([](QWidget& w) {
      ScreenShot("print-dialog");
      QMetaObject::invokeMethod(&w, "accept", Qt::QueuedConnection);
    });
    form.UpdateActions();
    form.Action("PrintAction")->trigger();
    ASSERT_TRUE(QFile::exists(pdf)) << pdf.toStdString();
    const char* dir = std::getenv("KELM_SCREENSHOT_DIR");
    if (dir && *dir && !QStandardPaths::findExecutable("pdftoppm").isEmpty()) {
      QProcess ppm;
      ppm.start("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", pdf, QString(dir) + "/printed"});
      ASSERT_TRUE(ppm.waitForFinished(30000));
      EXPECT_EQ(ppm.exitCode(), 0);
    }
    QFile::remove(pdf);
  }

  // The viewer with its Find dialog, and a word it cannot find.
  form.KELMSearchResultsDblClick();
  ASSERT_FALSE(form.viewers().empty());
  TDocumentForm* viewer = form.viewers().back();
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(test::WaitFor([&] { return viewer->isVisible(); }));
  viewer->show_message = [](const QString&) {};
  viewer->FindAction->trigger();
  ASSERT_TRUE(viewer->FindDialog->isVisible());
  viewer->FindDialog->SetFindText(QString::fromUtf8("señor"));
  ScreenShot("viewer-find");
  viewer->FindNextAction->trigger();
  EXPECT_EQ(viewer->last_message, QString::fromUtf8("Cannot find \"señor\""));
  viewer->close();
  form.close();
}

// Mail in Russian, indexed by a program under ru_RU.UTF-8 (the variables set:
// no locale needs to be generated), is searched with a word typed as it
// stands and shows its subject in Cyrillic, there and in a later program
// under en_US.UTF-8, whose index stays in the code page it was made in.
TEST(SearchProgramTest, RussianMailIsFoundAndShownInCyrillicUnderAnyLocale) {
  FreshProfile();
  const std::string mail = test::MakeTempDir("ru-mail");
  QProcess python;
  // Outlook Express on a Russian machine keeps the subject decoded in the
  // system's code page: the store is written under ru_RU.UTF-8.
  python.start("/usr/bin/python3", {"-c", R"(
import mailbox, sys
from email import policy
from email.message import EmailMessage
box = mailbox.mbox(sys.argv[1] + "/inbox.mbox")
for charset in ("utf-8", "koi8-r"):
    m = EmailMessage(policy=policy.SMTP)
    m["From"] = "ivan@example.ru"
    m["To"] = "anna@example.ru"
    m["Subject"] = "Проверка почты ёлка"
    m.set_content("Чайник и щука: письмо на русском языке.\n", charset=charset)
    box.add(m)
box.flush()
)", QString::fromStdString(mail)});
  ASSERT_TRUE(python.waitForFinished(30000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const std::string store = test::MakeTempDir("oe-store");
  QProcess writer;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "ru_RU.UTF-8");
  writer.setProcessEnvironment(env);
  writer.start(QString::fromStdString(ProgramFolder() + "kelm-mail-fixtures"),
               {"oe-from-mbox", QString::fromStdString(store), QString::fromStdString(mail + "/inbox.mbox")});
  ASSERT_TRUE(writer.waitForFinished(60000));
  ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();

  const std::string locale_before = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
  const QString subject = QString::fromUtf8("Проверка почты ёлка");
  for (const char* locale : {"ru_RU.UTF-8", "en_US.UTF-8"}) {
    SCOPED_TRACE(locale);
    setenv("LC_ALL", locale, 1);
    TKELMemailMainForm::Options o = StoreOptions(store);
    o.inform = [](const std::string&) {};
    o.run_updater = [](TIndexUpdater& u) { return u.Execute(nullptr); };
    TKELMemailMainForm form(std::move(o));
    form.resize(1000, 700);
    form.FormCreate();
    ASSERT_TRUE(test::WaitFor([&] { return form.ready(); }, 120000));
    for (const char* word : {"почты", "ЁЛКА", "Чайник"}) {
      form.SearchTypeComboBox()->setCurrentIndex(1);
      form.QueryComboBox()->setEditText(QString::fromUtf8(word));
      form.SearchNowActionExecute();
      EXPECT_EQ(form.StatusText(), "Found 2 hits in 2 documents") << word;
    }
    ASSERT_EQ(form.Results()->RowCount(), 2);
    // The Subject column (the store's name of the message) and the preview.
    for (int row = 0; row < 2; ++row) {
      std::shared_ptr<IKELMDocument> d = form.search().GetDocument(row);
      ASSERT_TRUE(d);
      EXPECT_EQ(FromEngineText(d->GetFileName(), d->GetLanguage()), subject);
    }
    ASSERT_TRUE(test::WaitFor([&] { return form.Preview()->HasContent(); }));
    EXPECT_TRUE(form.Preview()->toPlainText().contains(QString::fromUtf8("Subject: Проверка почты ёлка")));
    EXPECT_TRUE(form.Preview()->toPlainText().contains(QString::fromUtf8("Чайник и щука"))) << form.Preview()->toPlainText().toStdString();
    Shot(form, std::string("cyrillic-").append(locale).c_str());
    form.close();
  }
  setenv("LC_ALL", locale_before.c_str(), 1);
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

// An Outlook Express store of generated messages, indexed by the first
// start's CREATE; the window is closed again. Returns the store folder.
std::string IndexedStore(int messages) {
  FreshProfile();
  const std::string store = test::MakeTempDir("oe-store");
  QProcess writer;
  writer.start(QString::fromStdString(ProgramFolder() + "kelm-mail-fixtures"),
               {"oe-store", QString::fromStdString(store), QString::number(messages)});
  EXPECT_TRUE(writer.waitForFinished(120000));
  EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  TKELMemailMainForm form(StoreOptions(store));
  form.FormCreate();
  EXPECT_TRUE(test::WaitFor([&] { return form.ready(); }, 300000));
  form.close();
  EXPECT_TRUE(std::filesystem::exists(GetIndexFolder(kOutlookExpressStore) + "KELM.IXC"));
  return store;
}

// A window on the index made before, with a search for "message" run.
std::unique_ptr<TKELMemailMainForm> SearchAgain() {
  TKELMemailMainForm::Options o;
  o.outlook = false;
  o.beep = false;
  o.web_home = false;
  o.confirm = [](const std::string&) { return true; };  // the rebuild offered
  o.ask_locations = [](std::vector<TStoreLocation>&, bool) { return false; };
  auto form = std::make_unique<TKELMemailMainForm>(std::move(o));
  form->resize(1000, 700);
  form->FormCreate();
  EXPECT_TRUE(test::WaitFor([&] { return form->ready(); }, 60000));
  form->resize(1100, 750);  // the placement the start applied: room for the panel beside the search bar
  QApplication::processEvents();
  form->SearchTypeComboBox()->setCurrentIndex(1);
  form->QueryComboBox()->setEditText("message");
  form->SearchNowActionExecute();
  return form;
}

void Overwrite(const std::string& path, char (*byte)(size_t)) {
  const uintmax_t size = std::filesystem::file_size(path);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = byte(i);
  test::WriteFile(path, bytes);
}

// An index that cannot be searched says so where the results would be: what
// is wrong, what mends it and the engine's numbered error, with a rebuild at
// hand.
TEST(SearchProgramTest, ADamagedIndexSaysWhatIsWrongAndOffersARebuild) {
  struct Case {
    const char* name;
    void (*damage)(const std::string& index);
    const char* heading;
    const char* error;
  };
  const Case cases[] = {
      {"truncated",
       [](const std::string& index) {
         std::filesystem::resize_file(index + "KELM.IXB", std::filesystem::file_size(index + "KELM.IXB") / 3);
       },
       "The index of Outlook Express Emails is damaged.", "Error 2029: Corruption detected in index"},
      {"garbage",
       [](const std::string& index) {
         for (const char* f : {"KELM.IXA", "KELM.IXB", "KELM.IXC"})
           Overwrite(index + f, [](size_t i) { return static_cast<char>((i * 131 + 7) & 0xFF); });
       },
       "The index folder of Outlook Express Emails holds files that are not an index of this program.",
       "Error 2019: Not an KELM index"},
      {"zeroed",
       [](const std::string& index) { Overwrite(index + "KELM.IXC", [](size_t) { return '\0'; }); },
       "The index of Outlook Express Emails is damaged.", "Error 2029: Corruption detected in index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string store = IndexedStore(20);
    c.damage(GetIndexFolder(kOutlookExpressStore));
    std::unique_ptr<TKELMemailMainForm> form = SearchAgain();
    EXPECT_EQ(form->NoResultsKind(), TKELMemailMainForm::TNoResultsKind::kIndexFault);
    EXPECT_TRUE(form->NoResultsPanel()->isVisible());
    EXPECT_EQ(form->NoResultsHeading()->text().toStdString(), c.heading);
    EXPECT_TRUE(form->NoResultsDetail()->text().contains("Rebuild")) << form->NoResultsDetail()->text().toStdString();
    EXPECT_TRUE(form->NoResultsDetail()->text().contains(c.error)) << form->NoResultsDetail()->text().toStdString();
    EXPECT_TRUE(form->RebuildNowButton()->isVisible());
    EXPECT_TRUE(form->StatusText().startsWith(c.heading));
    EXPECT_EQ(form->Results()->RowCount(), 0);
    ScreenShot((std::string("index-") + c.name).c_str());
    // The rebuild the panel offers mends it (the run clears the search bar).
    QTest::mouseClick(form->RebuildNowButton(), Qt::LeftButton);
    form->QueryComboBox()->setEditText("message");
    form->SearchNowActionExecute();
    EXPECT_GT(form->Results()->RowCount(), 0) << form->StatusText().toStdString();
    form->close();
    form.reset();
    std::filesystem::remove_all(store);
  }
}

// A message whose mail store is gone since it was indexed: the preview and
// the viewer name the store and say what to do, instead of an empty page.
TEST(SearchProgramTest, AMessageOfAStoreThatIsGoneNamesTheStore) {
  const std::string store = IndexedStore(20);
  for (const auto& e : std::filesystem::directory_iterator(store))
    if (!SameText(e.path().filename().string(), "folders.dbx")) std::filesystem::remove(e.path());
  std::unique_ptr<TKELMemailMainForm> form = SearchAgain();
  ASSERT_GT(form->Results()->RowCount(), 0) << form->StatusText().toStdString();
  ASSERT_TRUE(test::WaitFor([&] { return !form->Preview()->FailureText().isEmpty(); }));
  const std::string shown = form->Preview()->FailureText().toStdString();
  EXPECT_NE(shown.find("This message cannot be shown: its mail store cannot be opened."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Mail store: " + store), std::string::npos) << shown;
  EXPECT_NE(shown.find("(missing)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Mail Locations"), std::string::npos) << shown;
  EXPECT_FALSE(form->Preview()->HasContent());
  form->KELMSearchResultsDblClick();
  ASSERT_FALSE(form->viewers().empty());
  TDocumentForm* viewer = form->viewers().back();
  ASSERT_TRUE(test::WaitFor([&] { return viewer->isVisible(); }));
  auto* view = viewer->findChild<TKELMDocView*>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->FailureText().toStdString(), shown);
  ScreenShot("store-gone");
  viewer->close();
  form->close();
  std::filesystem::remove_all(store);
}

}  // namespace
}  // namespace kelm
