/*
 * Answers modal message boxes from a timer to check the button returned and the position, then
 * checks that centring a window leaves its size alone.
 */
#include "app/search/program_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTimer>

namespace kelm {
namespace {

// Answers the next message box with the button given, and notes where it stood.
void AnswerNextBox(QMessageBox::StandardButton button, QPoint* at) {
  // The dialog call blocks until its box closes, so this must be armed before it; the zero timer
  // then fires in the box's own event loop.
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
  EXPECT_EQ(ShowMessageDialogEx("placed", QMessageBox::Information, QMessageBox::Ok, nullptr, 40, 30),
            QMessageBox::Ok);
  // Top is passed before left, so 40, 30 has to come out as x 30, y 40.
  EXPECT_EQ(at, QPoint(30, 40));
}

TEST(ProgramDialogsTest, CenterFormKeepsTheSize) {
  QWidget w;
  w.resize(200, 100);
  CenterForm(&w);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(w.size(), QSize(200, 100));
  // Centres are whole pixels, so rounding may put them one apart.
  EXPECT_LE(std::abs(w.frameGeometry().center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(w.frameGeometry().center().y() - area.center().y()), 1);
  EXPECT_FALSE(HotBarPluginDetected());
}

}  // namespace
}  // namespace kelm
