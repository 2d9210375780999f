#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cmath>

#include "app/program/version_text.h"
#include "app/windows/about_form.h"
#include "app/windows/alpha_image.h"
#include "app/windows/bullet_list.h"
#include "app/windows/form_controls.h"
#include "app/windows/hyperlink.h"
#include "app/windows/kelm_hint_window.h"
#include "app/windows/splash_form.h"

namespace kelm {
namespace {

TEST(BulletList, DiameterFollowsTheTextHeight) {
  const std::pair<int, int> cases[] = {{13, 5},  {24, 10}, {8, 5},  {21, 10},
                                       {19, 10}, {30, 15}, {50, 25}};
  for (const auto& [h, d] : cases) EXPECT_EQ(TBulletList::BulletDiameter(h), d) << h;
}

TEST(BulletList, MarginOutsideItsRangeIsIgnored) {
  TBulletList list;
  EXPECT_EQ(list.Margin(), 20);
  list.SetMargin(5);
  EXPECT_EQ(list.Margin(), 20);
  list.SetMargin(256);
  EXPECT_EQ(list.Margin(), 20);
  list.SetMargin(10);
  EXPECT_EQ(list.Margin(), 10);
}

// Widest run of bullet-coloured pixels in the bullet column.
int BulletWidth(const QImage& image, QColor colour) {
  int widest = 0;
  for (int y = 0; y < image.height(); ++y) {
    int run = 0;
    for (int x = 0; x < 20 && x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (qAbs(c.red() - colour.red()) < 60 && qAbs(c.blue() - colour.blue()) < 60 &&
          qAbs(c.green() - colour.green()) < 60)
        widest = std::max(widest, ++run);
      else
        run = 0;
    }
  }
  return widest;
}

TEST(BulletList, PaintsABulletPerLine) {
  TBulletList list;
  QPalette p = list.palette();
  p.setColor(QPalette::Window, Qt::white);
  p.setColor(QPalette::WindowText, Qt::black);
  list.setPalette(p);
  list.setAutoFillBackground(true);
  QFont f = list.font();
  f.setPixelSize(30);
  list.setFont(f);
  list.SetStrings({"Check spelling", "Try different search terms"});
  const QImage image = list.grab().toImage();
  const int d = TBulletList::BulletDiameter(list.TextHeight());
  EXPECT_GE(BulletWidth(image, Qt::black), d - 1);
  EXPECT_LE(BulletWidth(image, Qt::black), d + 1);
}

TEST(Hyperlink, SpaceClicksAndAWrappedCaptionSizesToItsLines) {
  THyperlink link;
  QSignalSpy clicks(&link, &THyperlink::clicked);
  link.SetCaption("Advanced >>");
  EXPECT_EQ(link.size(), link.AutoSizeFor());
  QTest::keyClick(&link, Qt::Key_Space);
  EXPECT_EQ(clicks.count(), 1);
  link.SetAutoSize(false);
  link.resize(120, 17);
  link.SetWordWrap(true);
  link.SetCaption(
      "Click here to find out more about KELM products that can search emails and other files.");
  const int line = QFontMetrics(link.font()).height();
  const QSize wrapped = link.AutoSizeFor();
  EXPECT_GT(wrapped.height(), 2 * line);         // several lines
  EXPECT_EQ(wrapped.height() % line, 2 % line);  // whole lines plus 2
  EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(Qt::blue));
}

TEST(AlphaImage, APictureWithoutAlphaIsDrawnAsItIsAndCoversItsArea) {
  QWidget parent;
  QPalette p = parent.palette();
  p.setColor(QPalette::Window, Qt::green);
  parent.setPalette(p);
  parent.setAutoFillBackground(true);
  parent.resize(50, 50);
  TAlphaImage image(&parent);
  QImage solid(20, 20, QImage::Format_RGB32);
  solid.fill(QColor(200, 10, 10));
  image.SetAutoSize(true);
  image.SetPicture(QPixmap::fromImage(solid));
  EXPECT_EQ(image.size(), QSize(20, 20));
  EXPECT_TRUE(image.Opaque());
  EXPECT_EQ(image.grab().toImage().pixelColor(10, 10), QColor(200, 10, 10));
  // half transparent: blended over the green behind it
  QImage half(20, 20, QImage::Format_ARGB32);
  half.fill(QColor(255, 0, 0, 128));
  image.SetPicture(QPixmap::fromImage(half));
  EXPECT_FALSE(image.Opaque());
  const QColor c = parent.grab(image.geometry()).toImage().pixelColor(10, 10);
  EXPECT_GT(c.red(), 100);
  EXPECT_GT(c.green(), 100);
}

TEST(HintWindow, HeldInsideTheDesktop) {
  const QRect desk(0, 0, 800, 600);
  EXPECT_EQ(PlaceHint(QRect(750, 100, 100, 20), desk), QRect(700, 100, 100, 24));
  EXPECT_EQ(PlaceHint(QRect(10, 590, 100, 20), desk), QRect(10, 576, 100, 24));
  EXPECT_EQ(PlaceHint(QRect(-5, -9, 100, 20), desk), QRect(0, 0, 100, 24));
}

TEST(HintWindow, LongHintsAreNotAnimated) {
  EXPECT_EQ(HintAnimation(1000, 100, true, true, 0, 0), THintAnimation::None);
  EXPECT_EQ(HintAnimation(1000, 99, true, true, 0, 0), THintAnimation::Fade);
  EXPECT_EQ(HintAnimation(100, 10, true, true, 0, 0), THintAnimation::None);
  EXPECT_EQ(HintAnimation(1000, 10, false, true, 0, 0), THintAnimation::None);
  EXPECT_EQ(HintAnimation(1000, 10, true, false, 50, 40), THintAnimation::SlideDown);
  EXPECT_EQ(HintAnimation(1000, 10, true, false, 30, 40), THintAnimation::SlideUp);
}

TEST(ComboBoxEx, KeysInTheEditReachTheBoxFirst) {
  TKELMComboBoxEx box;
  std::vector<int> keys;
  box.on_key = [&](QKeyEvent* e) {
    keys.push_back(e->key());
    return e->key() == Qt::Key_Down;  // the box takes Down
  };
  box.show();
  QTest::keyClick(box.lineEdit(), Qt::Key_A);
  QTest::keyClick(box.lineEdit(), Qt::Key_Down);
  EXPECT_EQ(keys, (std::vector<int>{Qt::Key_A, Qt::Key_Down}));
  EXPECT_EQ(box.lineEdit()->text(), "a");
}

// A time is typed as a user writes it: "5:38" into the hour gives 05:38
// (the hour 08 refused the 5, and the ":" then moved past the minutes);
// digits that fill a section go on into the next one.
TEST(DateTimeEdit, ATimeIsTypedAsWritten) {
  const struct {
    QDateTimeEdit::Section section;
    const char* typed;
    QTime want;
  } cases[] = {
      {QDateTimeEdit::HourSection, "5:38", QTime(5, 38, 20)},
      {QDateTimeEdit::HourSection, "12:30", QTime(12, 30, 20)},
      {QDateTimeEdit::HourSection, "1730", QTime(17, 30, 20)},
      {QDateTimeEdit::MinuteSection, "5:38", QTime(8, 5, 38)},
  };
  for (const auto& c : cases) {
    TKELMDateTimeEdit edit;
    edit.setDisplayFormat("d MMM yyyy HH:mm:ss");
    edit.setDateTime(QDateTime(QDate(2026, 12, 18), QTime(8, 16, 20)));
    edit.show();
    edit.setFocus();
    edit.setCurrentSection(c.section);
    // As a keyboard types it: ":" with its Shift pressed first.
    for (const char* k = c.typed; *k; ++k) {
      if (*k == ':') QTest::keyPress(&edit, Qt::Key_Shift, Qt::ShiftModifier);
      QTest::keyClick(&edit, *k, *k == ':' ? Qt::ShiftModifier : Qt::NoModifier);
    }
    EXPECT_EQ(edit.time(), c.want) << c.typed << " into section " << static_cast<int>(c.section);
    EXPECT_EQ(edit.date(), QDate(2026, 12, 18)) << c.typed;
  }
}

TEST(DateTimePicker, DayFractionAndSwallowedErrors) {
  TKELMDateTimePicker picker;
  EXPECT_DOUBLE_EQ(picker.DayFraction(), 0.375);
  picker.on_change = [](QTime) { throw std::runtime_error("partial time"); };
  picker.SetDayFraction(45000.75);  // the date part is dropped
  EXPECT_EQ(picker.time(), QTime(18, 0));
  picker.SetDayFraction(std::nan(""));
  EXPECT_EQ(picker.time(), QTime(9, 0));
  picker.SetDayFraction(-0.25);  // before 1899: still a time of day
  EXPECT_EQ(picker.time(), QTime(18, 0));
}

TEST(AboutBox, TheFourFilesByTheirNamesAnAbsentOneWithAnEmptyVersion) {
  QTemporaryDir dir;
  // a built program of ours under its delivered name
  ASSERT_TRUE(QFile::copy("/proc/self/exe", dir.filePath("KELMemail")));
  TAboutForm about(nullptr, dir.path().toStdString());
  ASSERT_EQ(about.lvVersions->topLevelItemCount(), 4);
  const char* names[] = {"KELMemail", "KELMemailIndexer", "libKELM632.so", "libKELMU632.so"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(about.lvVersions->topLevelItem(i)->text(0), names[i]);
  EXPECT_EQ(about.lvVersions->topLevelItem(0)->text(1).toStdString(), ProgramVersion());
  EXPECT_FALSE(about.lvVersions->topLevelItem(0)->text(1).isEmpty());
  for (int i = 1; i < 4; ++i) EXPECT_EQ(about.lvVersions->topLevelItem(i)->text(1), "") << i;
  EXPECT_EQ(about.lbVersion->text().toStdString(), GetFileVersionText("", true));
  EXPECT_TRUE(about.lbVersion->text().startsWith("Version "));
}

TEST(Splash, OneWindowWithThePictureAndTheVersion) {
  ShowSplash(true);
  TSplashForm* first = SplashWindow();
  ASSERT_TRUE(first);
  ShowSplash(true);
  EXPECT_EQ(SplashWindow(), first);
  EXPECT_EQ(first->Composed().size(), QSize(520, 340));  // the resource's size
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
  // the version is drawn in its colour inside its box
  const QImage image = first->Composed();
  bool found = false;
  const QRect box = TSplashForm::VersionRect();
  for (int y = box.top(); y < box.top() + 30 && !found; ++y)
    for (int x = box.left(); x <= box.right() && !found; ++x)
      found = image.pixelColor(x, y) == TSplashForm::VersionColour();
  EXPECT_TRUE(found);
  ShowSplash(false);
  EXPECT_EQ(SplashWindow(), nullptr);
}

}  // namespace
}  // namespace kelm
