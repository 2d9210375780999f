// The main window's results leaving the list, on the real engine over a
// small Outlook Express store indexed at the first start: the message viewer,
// export with its progress dialog, copy to the clipboard, the drag and the
// context menu. With KELM_SCREENSHOT_DIR set (and a display), the viewer and
// the export dialog are kept as pictures for review.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/components/engine_text.h"
#include "app/components/kelm_document.h"
#include "app/program/user_folders.h"
#include "app/search/doc_view_pane.h"
#include "app/search/index_progress.h"
#include "app/search/main_form.h"
#include "app/test_support/test_helpers.h"
#include "app/windows/export_progress_form.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Without the variable, or with an empty one, this does nothing, so no test depends on a picture
// being written.
void Shot(QWidget& w, const char* name) {
  const char* dir = std::getenv("KELM_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  QDir().mkpath(dir);
  w.grab().save(QString(dir) + "/" + name + ".png");
}

// Both the number of messages the fixture program is asked to write and the number of rows Search
// expects, so a text passed to Search must occur in all six.
constexpr int kMessages = 6;

// Gives each test a main window over a freshly written and indexed store, with the results of a
// search for "message" in the list. The window's questions and dialogs are answered by callbacks
// that work on the members below, so a test steers them by setting a member and reads afterwards
// what was recorded.
class ResultsRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KELM_NO_INDEXER", "1", 1);
    // Each test starts on a fresh profile: an index left by the test before
    // would name that test's store, which it may have taken apart.
    std::error_code ec;
    // The error_code overloads keep a failed removal from throwing; the result is not looked at.
    std::filesystem::remove_all(UserDataFolderPath(), ec);
    std::filesystem::remove_all(std::getenv("KELM_SETTINGS_DIR"), ec);
    std::filesystem::create_directories(std::getenv("KELM_SETTINGS_DIR"));
    store_ = test::MakeTempDir("oe-store");
    QProcess writer;
    writer.start(QString::fromStdString(ProgramFolder() + "kelm-mail-fixtures"),
                 {"oe-store", QString::fromStdString(store_), QString::number(kMessages)});
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs against a
    // store that was not written.
    ASSERT_TRUE(writer.waitForFinished(120000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();

    TKELMemailMainForm::Options o;
    o.outlook = false;
    o.beep = false;
    o.web_home = false;
    // A yes to every question also lets the first index run go ahead. A no to the "CREATE" run
    // would end in its "Please ensure..." text, which informed_ would show.
    o.confirm = [](const std::string&) { return true; };
    o.inform = [this](const std::string& t) { informed_.push_back(t); };
    o.ask_locations = [this](std::vector<TStoreLocation>& stores, bool) {
      for (TStoreLocation& s : stores) s.location.folder = store_;
      return true;
    };
    // Runs the updater within the call and hands its result straight back, with no progress window
    // in between.
    o.run_updater = [](TIndexUpdater& u) { return u.Execute(nullptr); };
    // The target is read when the window asks, so a test can set export_target_ long after the
    // form was built.
    o.ask_export_folder = [this] { return export_target_; };
    o.ask_export_file = [this] { return export_target_; };
    // Recording the menu instead of opening it keeps the test from blocking; on_popup_ then plays
    // the user's part while the menu would be up.
    o.popup = [this](QMenu& menu, QPoint at) {
      popups_.push_back({&menu, at});
      if (on_popup_) on_popup_(menu);
    };
    form_ = std::make_unique<TKELMemailMainForm>(std::move(o));
    form_->resize(1000, 700);
    form_->FormCreate();
    ASSERT_TRUE(test::WaitFor([&] { return form_->ready(); }, 300000));
    // GoogleTest evaluates the streamed text only when the check fails, so informed_[0] is not
    // touched while the list is empty.
    ASSERT_TRUE(informed_.empty()) << informed_[0];
    Search("message");
  }
  void TearDown() override { form_.reset(); }

  // A failed ASSERT here leaves this helper only. In SetUp it still stops the test, but a test
  // body that calls Search goes on to its next line.
  void Search(const char* text) {
    form_->SearchTypeComboBox()->setCurrentIndex(1);
    form_->QueryComboBox()->setEditText(text);
    form_->SearchNowActionExecute();
    ASSERT_EQ(form_->Results()->RowCount(), kMessages) << form_->StatusText().toStdString();
  }

  // Selects whole rows through the selection model, as the list itself would hold them. At least
  // one row must be given, because the first one becomes the current row.
  void SelectRows(std::initializer_list<int> rows) {
    TMainResults& list = *form_->Results();
    list.clearSelection();
    for (int r : rows)
      list.selectionModel()->select(list.model().index(r, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current row without touching the selection; a selecting flag could reduce
    // {0, 2, 4} to a single row.
    list.selectionModel()->setCurrentIndex(list.model().index(*rows.begin(), 0), QItemSelectionModel::NoUpdate);
    form_->UpdateActions();
  }

  // The name the engine gives the message; the tests expect it in the viewer's title and, with
  // ".txt" added, as the name of an exported file.
  QString Subject(int row) { return FromEngineText(form_->search().GetDocument(row)->GetFileName()); }

  // Shown and active, so that focus and shortcuts work as for the user.
  void ShowActive() {
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }

  // The rectangle is in viewport coordinates, so mouse events built from it must be sent to the
  // viewport and not to the list.
  QRect RowRect(int row) { return form_->Results()->visualRect(form_->Results()->model().index(row, 0)); }

  std::string store_;
  std::string export_target_;
  std::vector<std::string> informed_;
  std::vector<std::pair<QMenu*, QPoint>> popups_;
  std::function<void(QMenu&)> on_popup_;
  std::unique_ptr<TKELMemailMainForm> form_;
};

// ---- the message viewer ----------------------------------------------------------

TEST_F(ResultsRoutesTest, ADoubleClickOpensTheViewerOnThatMessageWithItsHits) {
  ShowActive();
  // The single click comes first because the double-click handler opens the selected row and does
  // not look at the mouse position.
  QTest::mouseClick(form_->Results()->viewport(), Qt::LeftButton, {}, RowRect(1).center());
  ASSERT_EQ(form_->Results()->SelectedRow(), 1);
  QTest::mouseDClick(form_->Results()->viewport(), Qt::LeftButton, {}, RowRect(1).center());
  ASSERT_EQ(form_->viewers().size(), 1u);
  TDocumentForm* viewer = form_->viewers()[0];
  ASSERT_TRUE(viewer && viewer->isVisible());
  EXPECT_EQ(viewer->shown_row(), 1);
  EXPECT_EQ(viewer->windowTitle(), Subject(1) + " - KELM:email.search");
  // Rows count from 0 and the panel from 1: row 1 reads "Document 2 of 6".
  EXPECT_EQ(viewer->panels[0]->text(), QString("Document 2 of %1").arg(kMessages));
  EXPECT_EQ(viewer->panels[1]->text(), "Outlook Express");
  auto* view = dynamic_cast<TMainPreview*>(viewer->centralWidget());
  ASSERT_NE(view, nullptr);
  // The text may arrive after the window is visible, so the content is awaited before it is read.
  ASSERT_TRUE(test::WaitFor([&] { return view->HasContent(); }));
  EXPECT_TRUE(view->toPlainText().contains(Subject(1)));
  // The hits are marked in the lines the viewer shows.
  bool marked = false;
  for (int i = 0; i < view->LineCount(); ++i) {
    std::string raw;
    // With true the line comes back with its markers, here a 0x06 byte at a hit. One marked line
    // anywhere in the message is enough.
    view->GetLineText(i, true, raw);
    marked = marked || raw.find('\x06') != std::string::npos;
  }
  EXPECT_TRUE(marked);
  EXPECT_EQ(view->HighlightColor(), form_->Preview()->HighlightColor());
  Shot(*viewer, "viewer");

  // Alt+Right steps to the next message; the main list follows.
  QTest::keyClick(viewer, Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(viewer->shown_row(), 2);
  EXPECT_EQ(form_->search().current_row(), 2);
  EXPECT_EQ(form_->Results()->SelectedRow(), 2);
  EXPECT_EQ(viewer->windowTitle(), Subject(2) + " - KELM:email.search");
  QTest::keyClick(viewer, Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(viewer->shown_row(), 1);

  // At the last message Alt+Right stays.
  viewer->SetCurrentDocument(kMessages - 1);
  // Row 5 is the last of the six. The action is disabled there, and the key press that follows
  // must not move the viewer.
  EXPECT_FALSE(viewer->NextDocumentAction->isEnabled());
  QTest::keyClick(viewer, Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(viewer->shown_row(), kMessages - 1);
  // A single arg() call replaces both %1 markers, giving "Document 6 of 6".
  EXPECT_EQ(viewer->panels[0]->text(), QString("Document %1 of %1").arg(kMessages));
}

TEST_F(ResultsRoutesTest, TheViewerFindsTextInItsMessageAndSaysWhenItCannot) {
  ShowActive();
  SelectRows({2});
  QTest::keyClick(form_->Results(), Qt::Key_Return);
  ASSERT_EQ(form_->viewers().size(), 1u);
  TDocumentForm& viewer = *form_->viewers()[0];
  auto* view = dynamic_cast<TMainPreview*>(viewer.centralWidget());
  ASSERT_TRUE(view && test::WaitFor([&] { return view->HasContent(); }));
  std::vector<QString> told;
  // The viewer's message goes into a list, so a search without a match does not stop the test at a
  // message box.
  viewer.show_message = [&](const QString& t) { told.push_back(t); };
  // The message has the words in lower case: the first search finds them because case is ignored,
  // and the second, with match_case set, must miss them.
  viewer.FindDialog->SetFindText("TEXT OF");
  viewer.FindNextAction->trigger();
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(view->SelectedText(), "text of");
  viewer.FindDialog->match_case->setChecked(true);
  // Back to the start, so that the miss comes from the case and not from searching on behind the
  // first match.
  view->SetCaret({0, 0});
  viewer.FindNextAction->trigger();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "Cannot find \"TEXT OF\"");
  // The viewer's copy is the rich one of the program's view.
  view->SelectAll();
  viewer.CopyTargetAction->trigger();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // In RTF these control words pick a text colour and a highlight colour from the colour table, so
  // their presence shows that the hits kept their marking.
  EXPECT_TRUE(data->data(FormatMimeType(kFormatRichText)).contains("\\cf1\\highlight2 "));
}

// The mail went away after it was indexed: the viewer opens on the row and
// stays usable (no exception escapes into the event loop).
TEST_F(ResultsRoutesTest, AMessageThatCannotBeReadStillOpensTheViewer) {
  ShowActive();
  // The store is removed only now, after SetUp has indexed it: the rows still come from the index,
  // but the messages behind them are gone.
  for (const char* f : {"Inbox.dbx", "Sent Items.dbx", "Drafts.dbx", "folders.dbx"})
    std::filesystem::remove(store_ + "/" + f);
  SelectRows({4});
  QTest::keyClick(form_->Results(), Qt::Key_Return);
  ASSERT_EQ(form_->viewers().size(), 1u);
  TDocumentForm* viewer = form_->viewers()[0];
  ASSERT_TRUE(viewer && viewer->isVisible());
  EXPECT_EQ(viewer->shown_row(), 4);
  // A wait cursor set during the failed load has to be taken back as well, or it would stay for
  // the whole program.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The next message is just as unreadable; stepping to it shows that the viewer still works after
  // a failure.
  QTest::keyClick(viewer, Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(viewer->shown_row(), 5);
  EXPECT_EQ(viewer->panels[0]->text(), QString("Document 6 of %1").arg(kMessages));
}

TEST_F(ResultsRoutesTest, EnterReusesAClosedViewerAndANewSearchClosesThemAll) {
  ShowActive();
  SelectRows({0});
  form_->Results()->setFocus();
  QTest::keyClick(form_->Results(), Qt::Key_Return);
  ASSERT_EQ(form_->viewers().size(), 1u);
  // A QPointer turns null when the window is deleted, which lets the checks below tell a closed
  // viewer from a freed one.
  QPointer<TDocumentForm> first = form_->viewers()[0];
  ASSERT_TRUE(first && first->isVisible());
  EXPECT_EQ(first->shown_row(), 0);
  // A second open window: a second viewer.
  SelectRows({3});
  QTest::keyClick(form_->Results(), Qt::Key_Return);
  ASSERT_EQ(form_->viewers().size(), 2u);
  EXPECT_EQ(form_->viewers()[1]->shown_row(), 3);
  // Closed windows are hidden and reused.
  first->close();
  // Closing hides the window without deleting it; the reuse checked next depends on that.
  EXPECT_FALSE(first->isVisible());
  SelectRows({4});
  QTest::keyClick(form_->Results(), Qt::Key_Return);
  ASSERT_EQ(form_->viewers().size(), 2u);
  // Slot 0 is hidden and slot 1 still open, so the search for a free slot stops at 0 and the list
  // stays at two.
  EXPECT_EQ(form_->viewers()[0], first);
  EXPECT_EQ(first->shown_row(), 4);
  // A new search closes (frees) every viewer.
  Search("text");
  // The list is empty and the pointer null straight after the search, without a turn of the event
  // loop: the viewers are deleted at once.
  EXPECT_TRUE(form_->viewers().empty());
  EXPECT_TRUE(first.isNull());
  // So does closing the main window: the program ends with it.
  SelectRows({1});
  QTest::keyClick(form_->Results(), Qt::Key_Return);
  ASSERT_EQ(form_->viewers().size(), 1u);
  QPointer<TDocumentForm> last = form_->viewers()[0];
  form_->close();
  EXPECT_TRUE(last.isNull());
}

// ---- export ----------------------------------------------------------------------

// Records what the export dialog shows while it is up; clicks Cancel once
// it shows cancel_at (when given).
struct DialogWatch {
  // The file names in the order they appeared, with immediate repeats dropped, because the timer
  // fires many times while one name stands.
  std::vector<QString> shown;
  QString cancel_at;
  bool shot = false;
  QTimer timer;
  // The export runs inside trigger(), which does not return while the dialog is up. The timer is
  // served by the dialog's own event loop and so can look at it from within. The handler holds
  // this, and the connection ends with the timer, which is a member.
  DialogWatch() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* form = qobject_cast<TExportProgressForm*>(QApplication::activeModalWidget());
      // The timer also fires when no modal window is up, or when it is another one.
      if (!form) return;
      const QString name = form->FilenameLabel->text();
      if (!name.isEmpty() && (shown.empty() || shown.back() != name)) shown.push_back(name);
      if (!shot && !name.isEmpty()) {
        shot = true;
        Shot(*form, "export-progress");
      }
      // cancel_at has to be the full path, as the label shows it; an empty one means the export is
      // left to finish.
      if (!cancel_at.isEmpty() && name == cancel_at) QTest::mouseClick(form->CancelButton, Qt::LeftButton);
    });
    // An interval of 0 fires whenever the event loop has nothing else waiting, which is often
    // enough to catch short exports.
    timer.start(0);
  }
};

TEST_F(ResultsRoutesTest, ExportOfThreeMessagesWritesThreeFilesNamedForTheirSubjects) {
  SelectRows({0, 2, 4});
  ASSERT_TRUE(form_->Action("ExportFolderAction")->isEnabled());
  export_target_ = test::MakeTempDir("export");
  const QDir dir(QString::fromStdString(export_target_));
  // The watch must be running before the action is triggered, since the dialog has come and gone
  // when trigger() returns.
  DialogWatch watch;
  form_->Action("ExportFolderAction")->trigger();
  const QStringList expected = {Subject(0) + ".txt", Subject(2) + ".txt", Subject(4) + ".txt"};
  for (const QString& name : expected)
    EXPECT_TRUE(QRegularExpression("^Message \\d of (Inbox|Sent Items|Drafts)\\.txt$").match(name).hasMatch())
        << name.toStdString();
  QStringList files = dir.entryList(QDir::Files);
  // The folder listing is in name order while expected is in row order, so a sorted copy is
  // compared; the unsorted list is needed for the dialog's sequence below.
  QStringList sorted = expected;
  sorted.sort();
  files.sort();
  EXPECT_EQ(files, sorted);
  // The dialog showed each file as it was written, then closed.
  ASSERT_EQ(watch.shown.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(watch.shown[i], dir.filePath(expected[i]));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Each file holds its message.
  QFile first(dir.filePath(expected[0]));
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  EXPECT_TRUE(first.readAll().contains(Subject(0).toUtf8()));

  // Again into the same folder: copies beside the first ones.
  form_->Action("ExportFolderAction")->trigger();
  // Three files from each of the two runs, none of them overwritten.
  EXPECT_EQ(dir.entryList(QDir::Files).size(), 6);
  EXPECT_TRUE(dir.exists(Subject(0) + " copy 1.txt"));
}

TEST_F(ResultsRoutesTest, CancelDuringTheExportKeepsTheFirstFile) {
  SelectRows({0, 1, 2});
  export_target_ = test::MakeTempDir("export");
  const QDir dir(QString::fromStdString(export_target_));
  DialogWatch watch;
  // Cancel while the first file is shown: the export ends before the second.
  watch.cancel_at = dir.filePath(Subject(0) + ".txt");
  form_->Action("ExportFolderAction")->trigger();
  // Three rows were selected, so a cancel that came too late would show here as a second file.
  EXPECT_EQ(dir.entryList(QDir::Files), QStringList{Subject(0) + ".txt"});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ResultsRoutesTest, ExportToOneFileSeparatesTheMessagesAndReplacesAConfirmedFile) {
  SelectRows({0, 1, 2});
  export_target_ = test::MakeTempDir("export") + "/all.txt";
  // The file exists beforehand, and the ask_export_file callback returns its path as if the user
  // had agreed to replace it. The form must then remove it, since the export makes new files only.
  test::WriteFile(export_target_, "old");
  form_->Action("ExportFileAction")->trigger();
  EXPECT_TRUE(informed_.empty()) << informed_[0];
  QFile file(QString::fromStdString(export_target_));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray all = file.readAll();
  EXPECT_FALSE(all.startsWith("old"));
  // The separator stands between messages and not after the last one, so three messages have two.
  EXPECT_EQ(all.count("\n" + QByteArray(80, '=') + "\n\n"), 2);
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(all.contains(Subject(r).toUtf8())) << r;
}

TEST_F(ResultsRoutesTest, NothingSelectedExportsNothing) {
  form_->Results()->clearSelection();
  // clearSelection leaves the current index where it is, so that is cleared separately.
  form_->Results()->selectionModel()->clearCurrentIndex();
  form_->UpdateActions();
  EXPECT_FALSE(form_->Action("ExportFolderAction")->isEnabled());
  // A real folder is given, so that an empty result comes from the missing selection and not from
  // an empty target.
  export_target_ = test::MakeTempDir("export");
  // Called directly, past the disabled action, to reach the method's own check of the selection.
  form_->ExportFolderActionExecute();
  EXPECT_TRUE(QDir(QString::fromStdString(export_target_)).entryList(QDir::Files).isEmpty());
}

// ---- clipboard and drag ----------------------------------------------------------

TEST_F(ResultsRoutesTest, CopyPutsTheSummaryLinesOnTheClipboardAndTheyOutliveTheSearch) {
  ShowActive();
  SelectRows({1, 4});
  form_->Results()->setFocus();
  // Ctrl+C acts on the widget that has the focus, so the test waits until the list really has it.
  ASSERT_TRUE(test::WaitFor([&] { return QApplication::focusWidget() == form_->Results(); }));
  QTest::keyClick(form_->Results(), Qt::Key_C, Qt::ControlModifier);
  // These values are read before the next search replaces the rows they belong to.
  const QString loc1 = FromEngineText(form_->search().GetDocument(1)->GetLocation());
  const QString loc4 = FromEngineText(form_->search().GetDocument(4)->GetLocation());
  const int hits1 = form_->search().GetDocument(1)->GetHitCount();
  const QString subject4 = Subject(4);
  // The search moves on; the copy reads its own engine.
  Search("text");
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  const QStringList lines = QString::fromUtf8(data->data("text/plain")).split("\n");
  // An ASSERT, because lines up to index 6 are read below: the query, one more line, a blank one,
  // the start time, two messages and the time taken.
  ASSERT_GE(lines.size(), 7) << lines.join("|").toStdString();
  // Still the old query although the window now searches for "text": the copy is answered by the
  // cloned engine.
  EXPECT_EQ(lines[0], "message");
  EXPECT_FALSE(lines[1].isEmpty());
  EXPECT_EQ(lines[2], "");
  EXPECT_TRUE(lines[3].startsWith("Start Time: ")) << lines[3].toStdString();
  EXPECT_EQ(lines[4], loc1 + QString("   %1 hit(s)").arg(hits1));
  EXPECT_TRUE(lines[5].startsWith(loc4 + "   ")) << lines[5].toStdString();
  EXPECT_TRUE(lines[6].startsWith("Time Taken: ")) << lines[6].toStdString();
  // And the files: a descriptor of two names and the second file's content.
  std::string format;
  int32_t index = 0;
  int contents = 0;
  for (const QString& mime : data->formats())
    if (ParseMimeType(mime, &format, &index) && format == kFormatFileContents) ++contents;
  EXPECT_EQ(contents, 2);
  const QByteArray descriptor = data->data(FormatMimeType(kFormatFileGroupDescriptor));
  // The descriptor is a count of 4 bytes followed by one fixed-size entry for each of the two
  // files.
  EXPECT_EQ(descriptor.size(), 4 + 2 * kFileDescriptorSize);
  // Content 1 belongs to the second selected row, which is row 4 of the list and not row 1.
  EXPECT_TRUE(data->data(FormatMimeType(kFormatFileContents, 1)).contains(subject4.toUtf8()));
}

// The copy reads an engine of its own: it leaves the clipboard before the
// window and its engine go.
TEST_F(ResultsRoutesTest, WhatWasCopiedLeavesTheClipboardWithTheWindow) {
  SelectRows({0, 1});
  form_->CopyResultsToClipboard();
  EXPECT_TRUE(ClipboardHasOwnDataObject());
  // Destroying the window has to take the data object off the clipboard; otherwise a later paste
  // would ask it for data once the window is gone.
  form_.reset();
  EXPECT_FALSE(ClipboardHasOwnDataObject());
}

TEST_F(ResultsRoutesTest, TheDragOffersItsFormatsAndRendersOnlyWhenAsked) {
  ShowActive();
  SelectRows({0, 3});
  TDragSource& drag = *form_->ResultsDragSource();
  // Stays at -1 if the drag loop is never entered, so the check for 0 below also proves that the
  // drag began.
  int renders_at_start = -1;
  QStringList offered;
  QByteArray descriptor, content;
  // Stands in for the system's drag loop and reads the data as a drop target would. What it needs
  // is copied out here, because the form drops its export when the drag completes.
  drag.drag_loop = [&](TDataObject* data, Qt::DropActions) {
    // Taken before the first data() call, so it counts what was rendered merely by offering the
    // formats.
    renders_at_start = data->render_count();
    offered = data->formats();
    descriptor = data->data(FormatMimeType(kFormatFileGroupDescriptor));
    content = data->data(FormatMimeType(kFormatFileContents, 1));
    return Qt::CopyAction;
  };
  // Press on a selected row and move past the threshold: the drag starts
  // with both rows.
  QWidget* vp = form_->Results()->viewport();
  const QPoint press = RowRect(3).center();
  QTest::mousePress(vp, Qt::LeftButton, {}, press);
  // In a move event no button has changed, while the left one is reported as held; without the
  // held button it would not be a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(press + QPoint(12, 0)), QPointF(vp->mapToGlobal(press + QPoint(12, 0))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &move);
  ASSERT_EQ(renders_at_start, 0);
  EXPECT_TRUE(offered.contains(FormatMimeType(kFormatFileGroupDescriptor)));
  EXPECT_TRUE(offered.contains(FormatMimeType(kFormatFileContents, 0)));
  EXPECT_TRUE(offered.contains(FormatMimeType(kFormatFileContents, 1)));
  EXPECT_FALSE(offered.contains(FormatMimeType(kFormatFileContents, 2)));
  ASSERT_EQ(descriptor.size(), 4 + 2 * kFileDescriptorSize);
  // The first entry follows the 4-byte count. Building the QByteArray from a pointer stops at the
  // first zero byte, which cuts off the padding of the name field.
  EXPECT_EQ(QByteArray(descriptor.constData() + 4 + kFileDescriptorNameOffset),
            (Subject(0) + ".txt").toUtf8());
  EXPECT_TRUE(content.contains(Subject(3).toUtf8()));
}

// ---- context menus ---------------------------------------------------------------

TEST_F(ResultsRoutesTest, TheResultListAndThePreviewShowTheResultsMenu) {
  ShowActive();
  SelectRows({2});
  form_->Results()->setFocus();
  ASSERT_TRUE(test::WaitFor([&] { return QApplication::focusWidget() == form_->Results(); }));
  bool copy_enabled = false;
  // Runs at the point where the menu would open, after ShowPopup has refreshed the actions, so the
  // enabled state is the one a user would see.
  on_popup_ = [&](QMenu& menu) {
    for (QAction* a : menu.actions())
      if (a->objectName() == "CopyTargetAction") {
        copy_enabled = a->isEnabled();
        a->trigger();
      }
  };
  // The signal is emitted by hand with a viewport point, and the form must turn it into the screen
  // position checked below.
  emit form_->Results()->customContextMenuRequested(RowRect(2).center());
  ASSERT_EQ(popups_.size(), 1u);
  EXPECT_EQ(popups_[0].second, form_->Results()->viewport()->mapToGlobal(RowRect(2).center()));
  QStringList items;
  for (QAction* a : popups_[0].first->actions()) items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items, QStringList({"Open in Outlook", "&Print...", "-", "&Send", "-", "&Cut", "C&opy", "-",
                                "&Options..."}));
  // Copy from the menu copies the selected row.
  EXPECT_TRUE(copy_enabled);
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(QString::fromLocal8Bit(data->data("text/plain"))
                  .contains(FromEngineText(form_->search().GetDocument(2)->GetLocation())));
  // An Outlook Express message cannot be opened in Outlook.
  EXPECT_FALSE(form_->Action("ActivateAction")->isEnabled());

  // The preview's menu is the same, at the mouse.
  on_popup_ = nullptr;
  emit form_->Preview()->customContextMenuRequested(QPoint(5, 6));
  ASSERT_EQ(popups_.size(), 2u);
  // The very same QMenu object is expected here, not merely one with equal items.
  EXPECT_EQ(popups_[1].first, form_->ResultsPopupMenu());
  EXPECT_EQ(popups_[1].second, form_->Preview()->viewport()->mapToGlobal(QPoint(5, 6)));
}

TEST_F(ResultsRoutesTest, ThePreviewCopiesItsSelectionAsTextAndRichText) {
  ShowActive();
  TMainPreview& preview = *form_->Preview();
  // No row was chosen in this test, so the preview shows the first result; that is why Subject(0)
  // is looked for below.
  ASSERT_TRUE(test::WaitFor([&] { return preview.HasContent(); }));
  preview.setFocus();
  ASSERT_TRUE(test::WaitFor([&] { return QApplication::focusWidget() == &preview; }));
  preview.SelectAll();
  // The selection was made in code, so the actions are refreshed explicitly before Copy is
  // checked.
  form_->UpdateActions();
  ASSERT_TRUE(form_->Action("CopyTargetAction")->isEnabled());
  form_->Action("CopyTargetAction")->trigger();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->data("text/plain").contains(Subject(0).toUtf8()));
  const QByteArray rtf = data->data(FormatMimeType(kFormatRichText));
  EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi")) << rtf.left(40).toStdString();
  EXPECT_TRUE(rtf.contains("\\cf1\\highlight2 ")) << rtf.toStdString();
}

}  // namespace
}  // namespace kelm
