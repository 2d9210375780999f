/*
 * Checks where message boxes stand, how wide they are and what they answer, then the plug-in
 * lookup and the help page. A modal box blocks its caller, so the answer is queued on a zero timer
 * beforehand and runs inside the box's own event loop. The plug-in test works on the real registry
 * calls, and the help test collects the opened addresses in a UrlCatcher.
 */
#include "app/program/program_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "app/program/program_help.h"
#include "app/program/user_folders.h"
#include "app/test_support/url_catcher.h"
#include "platform/registry/registry.h"

namespace kelm {
namespace {

// Answers the next message box with the button given, and notes where it stood.
void AnswerNextBox(QMessageBox::StandardButton button, QPoint* at) {
  // Queue this right before the call that opens the box: if no box is modal when the timer fires,
  // nothing is clicked. The point is written through the pointer, so it must still exist then.
  QTimer::singleShot(0, [button, at] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    *at = box->pos();
    box->button(button)->click();
  });
}

TEST(ProgramDialogsTest, TheBoxGivesTheChosenButtonAndIsPlacedAsAsked) {
  QPoint at;
  AnswerNextBox(QMessageBox::No, &at);
  EXPECT_EQ(ShowMessageDialog("Would you like to do this now?", QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No, nullptr),
            QMessageBox::No);
  AnswerNextBox(QMessageBox::Ok, &at);
  // The arguments are top, then left, so 40 and 30 come back as x 30 and y 40.
  EXPECT_EQ(ShowMessageDialogEx("placed", QMessageBox::Information, QMessageBox::Ok, nullptr, 40, 30),
            QMessageBox::Ok);
  EXPECT_EQ(at, QPoint(30, 40));
}

TEST(ProgramDialogsTest, AShortMessageStillShowsTheWholeCaption) {
  QMessageBox box(QMessageBox::Information, "KELM:email.search - a caption of some length", "Ok.", QMessageBox::Ok);
  WidenForCaption(box);
  box.adjustSize();
  QFont title = box.font();
  title.setBold(true);
  // WidenForCaption asks for the caption plus 160; testing for 100 leaves some slack.
  EXPECT_GT(box.width(), QFontMetrics(title).horizontalAdvance(box.windowTitle()) + 100);
}

TEST(ProgramDialogsTest, CenterFormKeepsTheSize) {
  QWidget w;
  w.resize(200, 100);
  CenterForm(&w);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(w.size(), QSize(200, 100));
  // One pixel of difference is allowed, since halving sizes and QRect::center() both round to
  // whole pixels.
  EXPECT_LE(std::abs(w.frameGeometry().center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(w.frameGeometry().center().y() - area.center().y()), 1);
}

constexpr const char* kHotBarClass = "Software\\Classes\\CLSID\\{4DBCFAF7-62E1-4811-8ACC-6511E7192CB4}";

TEST(ProgramDialogsTest, TheHotBarPluginIsFoundByItsClassAndTold) {
  // Clears a key left by an earlier run. The check after it also relies on the machine's classes
  // not holding the plug-in.
  plat::RegDeleteKey(plat::RegRoot::kCurrentUser, kHotBarClass);
  EXPECT_FALSE(HotBarPluginDetected());
  plat::RegKey key;
  ASSERT_EQ(key.Create(plat::RegRoot::kCurrentUser, kHotBarClass), plat::kRegOk);
  QString told;
  // Runs while HotBarPluginDetected waits in its box, so the text is filled in before it is
  // compared.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      told = box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  EXPECT_TRUE(HotBarPluginDetected());
  EXPECT_EQ(told,
            "KELM:email.search has detected the HotBar Outlook plugin. Due to an incompatibility with this plugin, "
            "this feature is not available.");
  plat::RegDeleteKey(plat::RegRoot::kCurrentUser, kHotBarClass);
}

TEST(ProgramHelpTest, ThePageBesideTheProgramOpensAtItsTopics) {
  ASSERT_EQ(HelpFile(), ProgramFolder() + "KELMemail.html");
  std::ifstream in(HelpFile());
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each topic must be the id of an element in the page, or a link to it would open the page
  // without finding its place.
  for (const char* topic : {"contents", kHelpTopicSearching, "query-syntax", "results", "indexing"})
    EXPECT_NE(page.find(std::string("id=\"") + topic + "\""), std::string::npos) << topic;
  test::UrlCatcher desktop({"file"});
  EXPECT_TRUE(ShowHelp());
  EXPECT_TRUE(ShowHelp(kHelpTopicSearching));
  ASSERT_EQ(desktop.urls.size(), 2u);
  EXPECT_EQ(desktop.urls[0], QUrl::fromLocalFile(QString::fromStdString(HelpFile())));
  EXPECT_FALSE(desktop.urls[0].hasFragment());
  EXPECT_EQ(desktop.urls[1].toLocalFile(), desktop.urls[0].toLocalFile());
  EXPECT_EQ(desktop.urls[1].fragment(), "searching");
}

}  // namespace
}  // namespace kelm
