// The query box's completion list offscreen: matching, keys, clicks,
// placement near the screen's bottom and the stored history.
#include "app/views/auto_complete.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include "app/test_support/test_helpers.h"

namespace kelm {
namespace {

// Shows a small window with a combo box of three unsorted items, whose mixed case exercises the
// sorting.
class AutoCompleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(300, 60);
    combo_ = new TAutoCompleteComboBox(&window_);
    combo_->setGeometry(10, 10, 200, 26);
    combo_->addItems({"banana", "Apricot", "apple"});
    // addItems selects the first item and fills the edit; both are undone so that each test starts
    // with no text.
    combo_->setCurrentIndex(-1);
    combo_->lineEdit()->clear();
    window_.move(100, 100);
    window_.show();
    combo_->lineEdit()->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  // Each click sends a press and a release; the release is what refills the list.
  void Type(const QString& text) { QTest::keyClicks(combo_->lineEdit(), text); }
  TCustomAutoCompleteWindow* List() { return combo_->Completion().Window(); }
  bool Shown() { return combo_->Completion().ListVisible(); }

  QWidget window_;
  // Owned by window_ as its child, so it needs no deletion.
  TAutoCompleteComboBox* combo_;
};

TEST_F(AutoCompleteTest, StartsWithListsTheMatchesInSortedOrderWithoutRegardToCase) {
  combo_->SetCompareType(acStartsWith);
  Type("ap");
  ASSERT_TRUE(Shown());
  EXPECT_EQ(List()->Matches(), (QStringList{"apple", "Apricot"}));
  // Placed under the edit.
  const QRect edit(combo_->lineEdit()->mapToGlobal(QPoint(0, 0)), combo_->lineEdit()->size());
  EXPECT_EQ(List()->geometry().top(), edit.bottom() + 1);
  EXPECT_EQ(List()->geometry().left(), edit.left());
  EXPECT_FALSE(List()->GripAtTop());
  // Anywhere finds inner text; Ctrl+Down shows every item.
  combo_->SetCompareType(acAnyWhere);
  // Clearing by code sends no key event, so the list is refilled only by the typing that follows.
  combo_->lineEdit()->clear();
  Type("an");
  EXPECT_EQ(List()->Matches(), (QStringList{"banana"}));
  QTest::keyClick(combo_->lineEdit(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(List()->Matches(), (QStringList{"apple", "Apricot", "banana"}));
}

TEST_F(AutoCompleteTest, TextThatMatchesNothingHidesTheList) {
  Type("a");
  ASSERT_TRUE(Shown());
  // The edit now holds "azz", which no item contains.
  Type("zz");
  EXPECT_FALSE(Shown());
}

TEST_F(AutoCompleteTest, EscapeAfterMovingWithDownRestoresWhatWasTyped) {
  Type("ap");
  ASSERT_TRUE(Shown());
  QTest::keyClick(combo_->lineEdit(), Qt::Key_Down);
  EXPECT_EQ(combo_->lineEdit()->text(), "apple");
  QTest::keyClick(combo_->lineEdit(), Qt::Key_Down);
  EXPECT_EQ(combo_->lineEdit()->text(), "Apricot");
  QTest::keyClick(combo_->lineEdit(), Qt::Key_Down);  // no wrap
  // Two matches make row 1 the last, and the third Down stays there.
  EXPECT_EQ(List()->Selected(), 1);
  QTest::keyClick(combo_->lineEdit(), Qt::Key_Escape);
  // The arrows replaced the edit's text but not the remembered "ap".
  EXPECT_EQ(combo_->lineEdit()->text(), "ap");
  EXPECT_FALSE(Shown());
}

TEST_F(AutoCompleteTest, AClickOutsideHidesTheListAndAClickInsideChoosesTheRow) {
  Type("p");
  ASSERT_TRUE(Shown());
  ASSERT_EQ(List()->Matches(), (QStringList{"apple", "Apricot"}));
  // The point lies in the window to the right of the box, which ends at x 209.
  QTest::mouseClick(&window_, Qt::LeftButton, {}, QPoint(280, 50));
  // The hook queues the hiding, so the event loop has to run before it shows.
  ASSERT_TRUE(test::WaitFor([&] { return !Shown(); }));
  EXPECT_EQ(TAutoHook::Instance().Registered(), 0);
  // The click left the text alone, so the edit now holds "pr", found only in Apricot.
  Type("r");
  ASSERT_TRUE(Shown());
  ASSERT_EQ(List()->Matches(), (QStringList{"Apricot"}));
  // The middle of the first row, below the one-pixel border.
  const int row_y = 1 + combo_->Completion().ItemHeight / 2;
  QTest::mouseClick(List(), Qt::LeftButton, {}, QPoint(5, row_y));
  EXPECT_EQ(combo_->lineEdit()->text(), "Apricot");
  EXPECT_FALSE(Shown());
}

TEST_F(AutoCompleteTest, NearTheBottomOfTheScreenTheListOpensAboveWithItsGripAtTheTop) {
  const QRect screen = combo_->screen()->geometry();
  // Leaves about 24 pixels under the box, too few for the three rows that "a" matches.
  window_.move(100, screen.bottom() - 60);
  QCoreApplication::processEvents();
  Type("a");
  ASSERT_TRUE(Shown());
  const QRect edit(combo_->lineEdit()->mapToGlobal(QPoint(0, 0)), combo_->lineEdit()->size());
  EXPECT_EQ(List()->geometry().bottom(), edit.top() - 3);
  EXPECT_TRUE(List()->GripAtTop());
  // The grip now starts at the window's top edge and still ends at its right one.
  EXPECT_EQ(List()->GripRect().top(), 0);
  EXPECT_EQ(List()->GripRect().right(), List()->width() - 1);
}

TEST_F(AutoCompleteTest, SavingFiveItemsWithMostThreeKeepsThree) {
  combo_->clear();
  combo_->addItems({"one", "two", "three", "four", "five"});
  const std::string key = "Software\\Quorvel\\KELMemail.search\\1.2";
  combo_->SaveHistory(plat::RegRoot::kCurrentUser, key, 3, "Query");
  plat::RegKey reg;
  ASSERT_EQ(reg.Open(plat::RegRoot::kCurrentUser, key), 0);
  uint32_t count = 0;
  ASSERT_TRUE(reg.ReadDword("QueryCount", &count));
  // The stored count is the limited one, not the box's five.
  EXPECT_EQ(count, 3u);
  std::string third;
  EXPECT_TRUE(reg.ReadString("Query3", &third));
  EXPECT_EQ(third, "three");
  EXPECT_FALSE(reg.ValueExists("Query4"));
  // A second box shows that the history comes from the store and not from the first box.
  TAutoCompleteComboBox other;
  other.LoadHistory(plat::RegRoot::kCurrentUser, key, "Query");
  ASSERT_EQ(other.count(), 3);
  EXPECT_EQ(other.itemText(2), "three");
  // A missing key gives an empty history.
  other.LoadHistory(plat::RegRoot::kCurrentUser, "Software\\Quorvel\\Nothing", "Query");
  EXPECT_EQ(other.count(), 0);
}

}  // namespace
}  // namespace kelm
