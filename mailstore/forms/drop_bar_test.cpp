/*
 * Drives the bar through its handlers and through synthetic Qt events, and checks what reaches the
 * filing hooks, the tool starter and the menus. The fixture builds four stores in DropState and
 * skips AfterCreate, so no test here needs an engine or touches the store list file. Its
 * ask_profile hook notes the store number and cancels, which ends a filing before a file is
 * written; the note test puts the real hooks back to see a whole filing. Stores count from 1 in
 * list order: Work 1, Plans 2, Notes 3, Home 4.
 */
#include "mailstore/forms/drop_bar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cstdlib>
#include <filesystem>

#include "include/kelmu632.h"
#include "mailstore/forms/controls/done_notice.h"
#include "mailstore/forms/stores/drop_stores.h"
#include "mailstore/forms/controls/modal_run.h"
#include "mailstore/forms/stores/outside_tools.h"
#include "mailstore/forms/stores/profile_window.h"
#include "tests/support/test_env.h"

namespace kelm::forms {
namespace {

namespace fs = std::filesystem;

// A bar over stores made in the test, without the store list file and the
// engine: the filing's hooks record which store was asked for.
class DropBarTest : public ::testing::Test {
 protected:
  // DropState belongs to the whole process, so the stores are set afresh here and the state is
  // replaced in TearDown.
  void SetUp() override {
    root_ = test::MakeTempDir("root");
    DropState().root = test::WinPath(root_);
    DropState().stores.clear();
    // The number is the level: Plans and Notes lie under Work, which makes Work no target for
    // material.
    const std::vector<std::pair<const char*, int>> stores = {{"Work", 1}, {"Plans", 2}, {"Notes", 2}, {"Home", 1}};
    for (const auto& [name, level] : stores) {
      fs::create_directories(root_ + "/" + name);
      DropState().stores.push_back(TStore{name, test::WinPath(root_ + "/" + name), static_cast<int16_t>(level), {}});
    }
    // Without AfterCreate the destructor neither closes an engine nor writes a list.
    bar_ = std::make_unique<TCatMainForm>();
    bar_->BuildStoreMenus();
    TFilerHooks hooks;
    // A set ask_profile makes the bar use these hooks in place of the real dialogs.
    hooks.ask_profile = [this](int store, std::string* profile) {
      asked_.push_back(store);
      profile->clear();
      return false;  // nothing is filed
    };
    bar_->SetFilerHooks(hooks);
  }
  void TearDown() override {
    // The bar goes before the state it was built from is replaced.
    bar_.reset();
    DropState() = TDropState();
    // The starter may refer to variables of a finished test, so it is taken out again.
    SetToolStarterForTests({});
  }

  std::string root_;
  std::unique_ptr<TCatMainForm> bar_;
  std::vector<int> asked_;
};

TEST_F(DropBarTest, TheBarIsAnIconAboveItsCaptionWithItsMenu) {
  EXPECT_EQ(bar_->windowTitle(), "KELM Knowledge Drophold");
  EXPECT_TRUE(bar_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(bar_->Label1->text(), "Knowledge Drophold");
  EXPECT_EQ(bar_->Image1->y(), 0);
  EXPECT_EQ(bar_->Label1->y(), kBarIconSize);
  // Icon and caption together make up the whole bar, with no margin around them.
  EXPECT_EQ(bar_->height(), bar_->Label1->y() + bar_->Label1->height());
  EXPECT_EQ(bar_->width(), bar_->Label1->width());
  QStringList items;
  for (QAction* a : bar_->PopupMenu1->actions())
    items << (a->isSeparator() ? "-" : a->text() + (a->shortcut().isEmpty() ? "" : " " + a->shortcut().toString()));
  EXPECT_EQ(items, (QStringList{"&Import... Ctrl+I", "Create &Note... Ctrl+N", "-", "&Configure... Ctrl+C",
                                "&Stay on top", "-", "Update Index... Ctrl+U", "Query... Ctrl+Q", "-", "About...",
                                "Exit Ctrl+X"}));
  EXPECT_TRUE(bar_->Stayontop1->isChecked());
  // The store tree stands in the store menu and, copied, under Import and Note.
  for (QMenu* m : {bar_->CatPop, bar_->Import1->menu(), bar_->CreateNote1->menu()}) {
    // Two top items, Work and Home; Work opens a sub-menu with its two sub-stores.
    ASSERT_EQ(m->actions().size(), 2);
    EXPECT_EQ(m->actions()[0]->text(), "Work");
    EXPECT_EQ(m->actions()[0]->menu()->actions().size(), 2);
    EXPECT_EQ(m->actions()[1]->text(), "Home");
  }
}

TEST_F(DropBarTest, OnlyStoresWithoutSubStoresTakeMaterial) {
  // Plans is a valid target, so only the missing material can stop this call.
  bar_->MyCatMenuHandler(2);
  EXPECT_TRUE(asked_.empty()) << "nothing is pending";
  bar_->TakeDrop({TMaterialKind::kText, {}, "hello"});
  EXPECT_EQ(bar_->Pending().text, "hello");
  bar_->MyCatMenuHandler(1);  // Work holds Plans and Notes
  // The hook cancels, and the text stays pending for the next choice.
  bar_->MyCatMenuHandler(2);
  // Triggered through the menu itself, which shows that the item carries its store's number, 4, to
  // the handler.
  bar_->CatPop->actions()[1]->trigger();  // Home
  EXPECT_EQ(asked_, (std::vector<int>{2, 4}));
  EXPECT_EQ(bar_->Pending().text, "hello") << "a cancelled profile leaves the material";
}

TEST_F(DropBarTest, DropsOfFilesOrTextAreTakenAndPicturesRefused) {
  // AfterCreate would do this; without it Qt delivers no drag events to the bar.
  bar_->setAcceptDrops(true);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt")});
  QMimeData picture;
  picture.setImageData(QImage(2, 2, QImage::Format_RGB32));

  QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &picture, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar_.get(), &refused);
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_FALSE(bar_->Timer1->isActive());
  // Sent although the entry was refused: the drop examines its data itself and does not rely on
  // the earlier answer.
  QDropEvent refused_drop(QPointF(5, 5), Qt::CopyAction, &picture, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar_.get(), &refused_drop);
  // Would run a delayed TakeDrop, so that the missing menu below proves none was queued.
  QApplication::processEvents();
  EXPECT_EQ(bar_->Pending().kind, TMaterialKind::kNone);
  EXPECT_FALSE(bar_->CatPop->isVisible()) << "no menu for a refused drop";

  // The source offers copy and move; the bar must settle on copy.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar_.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  EXPECT_TRUE(bar_->Timer1->isActive()) << "the animation runs";
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar_.get(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  // The drop stops the timer and shows the resting picture at once, while the menu waits for the
  // event loop.
  EXPECT_FALSE(bar_->Timer1->isActive());
  EXPECT_EQ(bar_->Frame(), 0);
  QApplication::processEvents();  // the store menu comes once the drop has ended
  EXPECT_EQ(bar_->Pending().kind, TMaterialKind::kFiles);
  // The local paths have become Windows paths, in the order they were dropped.
  EXPECT_EQ(bar_->Pending().files, (std::vector<std::string>{"C:\\tmp\\a.txt", "C:\\tmp\\b.txt"}));
  EXPECT_TRUE(bar_->CatPop->isVisible());
  bar_->CatPop->hide();
}

TEST_F(DropBarTest, TheAnimationAdvancesToTheLastFrameAndRewinds) {
  bar_->setAcceptDrops(true);
  QMimeData text;
  text.setText("x");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar_.get(), &enter);
  std::vector<int> frames;
  // The ticks are called by hand, with no event loop running for the timer to add its own. Seven
  // ticks over five frames show that the last one holds.
  for (int i = 0; i < 7; ++i) {
    bar_->Timer1Timer();
    frames.push_back(bar_->Frame());
  }
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 5, 5}));
  // Leaving without a drop rewinds the picture just as a drop does.
  QDragLeaveEvent leave;
  QApplication::sendEvent(bar_.get(), &leave);
  EXPECT_EQ(bar_->Frame(), 0);
  // 14 - 10 = 4 is past the threshold of 3, and so is 6 - 10 = -4 downwards; in the third case
  // both axes shift by exactly 3, which is not.
  EXPECT_TRUE(MovedPastDragThreshold({10, 10}, {14, 10}));
  EXPECT_TRUE(MovedPastDragThreshold({10, 10}, {10, 6}));
  EXPECT_FALSE(MovedPastDragThreshold({10, 10}, {13, 7}));
}

void Mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button) {
  // As in real events, the button being released no longer counts as held.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  // The global position is worked out from where the widget is now, so after the bar has moved the
  // same local point lies elsewhere on the screen.
  QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// A press becomes a drag once the pointer has moved more than 3 pixels;
// released or escaped before that it pops the bar's menu up, as the right
// button does at once.
TEST_F(DropBarTest, APressThatMovesMovesTheBarElseItPopsTheMenu) {
  bar_->move(100, 100);
  bar_->show();
  Mouse(bar_.get(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
  // A shift of 2 and 3 pixels from the press, neither of them more than 3.
  Mouse(bar_.get(), QEvent::MouseMove, {12, 13}, Qt::LeftButton);
  EXPECT_EQ(bar_->pos(), QPoint(100, 100)) << "not past the threshold";
  // The press was at global (110, 110) and this is (130, 110), so the bar moves 20 pixels to the
  // right, to (120, 100).
  Mouse(bar_.get(), QEvent::MouseMove, {30, 10}, Qt::LeftButton);
  Mouse(bar_.get(), QEvent::MouseButtonRelease, {30, 10}, Qt::LeftButton);
  EXPECT_FALSE(bar_->PopupMenu1->isVisible()) << "a drag shows no menu";
  EXPECT_EQ(bar_->pos(), QPoint(120, 100));

  Mouse(bar_.get(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
  Mouse(bar_.get(), QEvent::MouseButtonRelease, {10, 10}, Qt::LeftButton);
  EXPECT_TRUE(bar_->PopupMenu1->isVisible());
  bar_->PopupMenu1->hide();
  Mouse(bar_.get(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
  // No release was sent, so the press is still waiting when Escape arrives.
  QTest::keyClick(bar_.get(), Qt::Key_Escape);
  EXPECT_TRUE(bar_->PopupMenu1->isVisible()) << "Escape before any move";
  bar_->PopupMenu1->hide();
  Mouse(bar_.get(), QEvent::MouseButtonPress, {10, 10}, Qt::RightButton);
  EXPECT_TRUE(bar_->PopupMenu1->isVisible());
  bar_->PopupMenu1->hide();
  EXPECT_TRUE(bar_->isVisible()) << "Escape does not close the bar";
}

TEST_F(DropBarTest, ImportFilesTheChosenFilesIntoTheStore) {
  bar_->choose_files_for_tests = [] { return QStringList{"/tmp/x y.doc"}; };
  // Work is turned away before the chooser is asked.
  bar_->MyImportMenuHandler(1);
  EXPECT_TRUE(asked_.empty()) << "a store with sub-stores imports nothing";
  bar_->MyImportMenuHandler(4);
  EXPECT_EQ(asked_, (std::vector<int>{4}));
  // The hook cancelled the profile, yet the chosen file stays pending.
  EXPECT_EQ(bar_->Pending().files, (std::vector<std::string>{"C:\\tmp\\x y.doc"}));
  bar_->choose_files_for_tests = [] { return QStringList{}; };
  // Notes is a valid target, so it is the empty choice that ends the import.
  bar_->MyImportMenuHandler(3);
  EXPECT_EQ(asked_.size(), 1u) << "Cancel in the open dialog";
}

// The note of a store without fields, through the real profile window and
// notice: the profile holds only the note, which names the file.
TEST_F(DropBarTest, ANoteInAStoreWithoutFields) {
  // Real hooks now, with the two seams below answering for the user.
  bar_->SetFilerHooks(DefaultFilerHooks(bar_.get()));
  std::vector<std::string> fields_seen;
  SetProfileRunnerForTests([&](TProfileWindow& w) {
    // Read while the window is up, the only time the extra note field is in the store.
    fields_seen = StoreAt(w.store())->Fields;
    // With another number of controls the profile is rejected, so the checks below fail without
    // Control(0) being used.
    if (w.ControlCount() != 1) return static_cast<int>(QDialog::Rejected);
    QWidget* memo = w.Control(0);
    // Neither editor class derives from the other, so at most one of the two casts succeeds,
    // whichever kind the window uses.
    if (auto* plain = dynamic_cast<QPlainTextEdit*>(memo)) plain->setPlainText("Call the printer vendor");
    if (auto* rich = dynamic_cast<QTextEdit*>(memo)) rich->setPlainText("Call the printer vendor");
    w.update_buttons();
    return static_cast<int>(QDialog::Accepted);
  });
  int notices = 0;
  // Accepts every dialog that goes through RunModal but counts only the done notice.
  SetModalHookForTests([&](QDialog* d) {
    if (dynamic_cast<TDone*>(d)) ++notices;
    return static_cast<int>(QDialog::Accepted);
  });
  const std::string profile = "Text Note: Call the printer vendor\r\n\r\n\r\n";
  // The name follows from the profile text, so it can be worked out before the filing and compared
  // with the file found.
  const std::string expected = MakeStoreFileName(profile, ".TXT", 4);
  bar_->MyNoteMenuHandler(4);
  // Both hooks hold references to local variables, so they go before the assertions, which may
  // leave the test early.
  SetProfileRunnerForTests({});
  SetModalHookForTests({});
  ASSERT_EQ(fields_seen.size(), 1u);
  const TFieldSpec note = DecodeFieldSpec(fields_seen[0]);
  EXPECT_EQ(note.label, "Text Note:");
  EXPECT_EQ(note.kind, 'L');
  EXPECT_TRUE(note.mandatory);
  EXPECT_TRUE(StoreAt(4)->Fields.empty()) << "the note field is for that filing only";
  std::vector<std::string> filed;
  for (const auto& e : fs::directory_iterator(root_ + "/Home")) filed.push_back(e.path().filename().string());
  ASSERT_EQ(filed.size(), 1u);
  // Only the part after the last backslash is compared; if there were none, npos + 1 is 0 and the
  // whole name is taken.
  EXPECT_EQ(filed[0], expected.substr(expected.rfind('\\') + 1)) << "named from the profile";
  // The file holds a blank line, the profile, another line break and a rule of 40 dashes with
  // three line breaks after it.
  EXPECT_EQ(test::ReadFile(root_ + "/Home/" + filed[0]),
            "\r\n" + profile + "\r\n" + std::string(40, '-') + "\r\n\r\n\r\n");
  EXPECT_EQ(notices, 1);
}

TEST_F(DropBarTest, UpdateAndQueryHandTheRootToTheToolsAsOneArgument) {
  // Both folders have a blank in their names, which would show if a path were split into two
  // arguments.
  const std::string home = test::MakeTempDir("home dir");
  DropState().home = test::WinPath(home);
  const std::string root = test::MakeTempDir("my root");
  DropState().root = test::WinPath(root);
  std::vector<std::pair<QString, QStringList>> started;
  // Records the call and claims success, so no program is really run.
  SetToolStarterForTests([&](const QString& program, const QStringList& args) {
    started.emplace_back(program, args);
    return true;
  });
  bar_->UpdateIndex1Click();
  bar_->Query1Click();
  EXPECT_TRUE(started.empty()) << "tools that are not there start nothing";
  test::WriteFile(home + "/zudw", "#!/bin/sh\n");
  test::WriteFile(home + "/VUW.exe", "#!/bin/sh\n");
  // Only the update tool becomes executable here; the query tool exists but cannot run, so the
  // next two clicks start just one program.
  fs::permissions(home + "/zudw", fs::perms::owner_all);
  bar_->UpdateIndex1Click();
  bar_->Query1Click();
  ASSERT_EQ(started.size(), 1u) << "a tool that cannot run is not there";
  fs::permissions(home + "/VUW.exe", fs::perms::owner_all);
  bar_->Query1Click();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].first.toStdString(), home + "/zudw");
  // The root arrives in native form, with the switch and the path in one argument.
  EXPECT_EQ(started[0].second, (QStringList{"/U", QString::fromStdString("/D=" + root)}));
  EXPECT_EQ(started[1].first.toStdString(), home + "/VUW.exe");
  EXPECT_EQ(started[1].second, (QStringList{QString::fromStdString(root)}));
}

TEST_F(DropBarTest, AboutShowsTheDropholdAndEngineVersions) {
  // The zeros end the text, as the next line copies four characters without a terminator.
  std::memset(DropState().info.version, 0, sizeof DropState().info.version);
  std::memcpy(DropState().info.version, "6.02", 4);
  EXPECT_EQ(bar_->AboutText(), "Drophold version: 6.00\rDLL version: 6.02\r");
}

TEST_F(DropBarTest, StayOnTopFollowsItsCheck) {
  // Shown first, because the native window whose flags are read below exists only from then on.
  bar_->show();
  // trigger flips the check before the handler runs, just as a click in the menu does.
  bar_->Stayontop1->trigger();
  EXPECT_FALSE(bar_->Stayontop1->isChecked());
  EXPECT_FALSE(bar_->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
  // Changing the flag on the widget instead of its native window would have hidden the bar.
  EXPECT_TRUE(bar_->isVisible());
  bar_->Stayontop1->trigger();
  EXPECT_TRUE(bar_->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
}

// A bar on the desktop, in this process or another, keeps a second one from
// starting: IKW returns at once.
TEST_F(DropBarTest, ASecondBarReturnsAtOnce) {
  EXPECT_TRUE(bar_->Published());
  EXPECT_TRUE(BarWindowExists());
  // The literal is split because C is a hex digit and would be read as part of the escape. The
  // length 5 covers the text up to its last backslash.
  const std::string home = "\x05" "C:\\x\\";
  IKW(reinterpret_cast<const unsigned char*>(home.data()));
  // IKW stores the home folder before it looks for a bar, so the value changes even though no
  // second bar starts.
  EXPECT_EQ(DropState().home, "C:\\x\\");
  // Another process's IKW through the library's export.
  const std::string host = test::BinaryDir() + "/c_host_dropbar";
  const std::string lib = test::BinaryDir() + "/libKELMU632.so";
  EXPECT_EQ(std::system((host + " " + lib + " /opt/kelm").c_str()), 0);
  // Destroying the bar withdraws its window, after which a new one could start.
  bar_.reset();
  EXPECT_FALSE(BarWindowExists());
}

}  // namespace
}  // namespace kelm::forms
