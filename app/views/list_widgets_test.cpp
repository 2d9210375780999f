// The small pieces under the result list: alpha blending and image lists,
// target actions, the popup menu that passes typing on, the list-view base
// and the column dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include "app/views/column_dialog.h"
#include "app/views/list_view_ex.h"
#include "app/views/popup_menu.h"
#include "app/views/target_action.h"
#include "app/views/xp_image_list.h"

namespace kelm {
namespace {

// The expected values fit (f * a + b * (255 - a)) / 255 cut to a whole number: 200 over 100 at 128
// is (25600 + 12700) / 255 = 150. Alpha 0 must give exactly the background and 255 exactly the
// foreground.
TEST(AlphaBlend, ChannelTable) {
  const struct {
    int f, b, a, want;
  } kCases[] = {{200, 100, 128, 150}, {200, 100, 0, 100}, {200, 100, 255, 200}, {0, 255, 128, 127},
                {255, 0, 1, 1},       {10, 10, 77, 10}};
  for (const auto& c : kCases) EXPECT_EQ(AlphaBlendChannel(c.f, c.b, c.a), c.want) << c.f << " " << c.b << " " << c.a;
}

// An opaque red strip of 16 x 16 images side by side; two images make it 32 pixels wide.
QImage RedStrip(int images) {
  QImage strip(16 * images, 16, QImage::Format_ARGB32);
  strip.fill(QColor(255, 0, 0, 255));
  return strip;
}

TEST(AlphaBlend, DisabledModeMakesPureRedGrey125AndModesBlend) {
  QImage target;
  DrawAlphaBitmap(RedStrip(1), Qt::white, target, Qt::black, kAlphaDisabled);
  ASSERT_EQ(target.size(), QSize(16, 16));
  // The mask drops the alpha byte, so only the colour is compared: 0x7D is 125 on each channel.
  EXPECT_EQ(target.pixel(3, 3) & 0xFFFFFF, 0x7D7D7Du);
  QImage half(2, 1, QImage::Format_ARGB32);
  // One half-transparent and one fully transparent pixel, so each mode is tried on a mix and on
  // the untouched background.
  half.setPixel(0, 0, qRgba(200, 200, 200, 128));
  half.setPixel(1, 0, qRgba(0, 0, 0, 0));
  DrawAlphaBitmap(half, QColor(100, 100, 100), target, Qt::black, kAlphaNormal);
  EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFF, 0x969696u);  // 150
  EXPECT_EQ(target.pixel(1, 0) & 0xFFFFFF, 0x646464u);  // background
  DrawAlphaBitmap(half, QColor(100, 100, 100), target, QColor(0, 0, 0), kAlphaShadow);
  // The half-transparent pixel takes 100 * 128 / 255 = 50 off the background of 100, which leaves
  // 0x32 on each channel.
  EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFF, 0x323232u);  // 100 - 50
  // Over the target: its own pixels are the background.
  QImage under(2, 1, QImage::Format_RGB32);
  under.fill(QColor(0, 0, 100));
  DrawAlphaBitmap(half, Qt::white, under, Qt::black, kAlphaOver);
  // Blue 200 over the target's own 100 gives 150. Had the white passed as background been used,
  // the result would be 227.
  EXPECT_EQ(qBlue(under.pixel(0, 0)), 150);
  EXPECT_EQ(qBlue(under.pixel(1, 0)), 100);
}

TEST(XPImageList, AutoPicksTheStripByDepthAndSimulatedListsHaveAGreyDisabledStrip) {
  TXPImageList list;
  // The depth is set before the resources, so the choice of strip does not depend on the screen
  // the test runs on.
  list.SetScreenDepthForTesting(16);
  TXPImageListResources only24;
  only24.Color24 = QImage(32, 16, QImage::Format_RGB888);
  only24.Color24.fill(Qt::blue);
  list.SetResources(only24);
  EXPECT_EQ(list.BuiltType(), TXPImageListImageType::ilHighColor);
  // The strip is 32 pixels wide, which makes two images of 16.
  EXPECT_EQ(list.Count(), 2);

  TXPImageList few;
  few.SetScreenDepthForTesting(8);
  few.SetResources(only24);
  EXPECT_EQ(few.BuiltType(), TXPImageListImageType::ilAuto);  // nothing fits: nothing built

  TXPImageList alpha;
  alpha.SetScreenDepthForTesting(24);
  TXPImageListResources res;
  res.Color32Alpha = RedStrip(2);
  // Both strips are offered, to show that the one with alpha is preferred at this depth.
  res.Color24 = only24.Color24;
  alpha.SetResources(res);
  EXPECT_EQ(alpha.BuiltType(), TXPImageListImageType::ilSimulateXP);
  EXPECT_EQ(alpha.DisabledImage(1).pixel(5, 5) & 0xFFFFFF, 0x7D7D7Du);
  // Enabled drawing blends over what is already on the canvas.
  QImage canvas(40, 20, QImage::Format_RGB32);
  canvas.fill(Qt::green);
  {
    // The painter lives in its own block so that it has finished with the canvas before the pixels
    // are read.
    QPainter p(&canvas);
    alpha.Draw(p, 0, 2, 2, true);
    alpha.Draw(p, 1, 20, 2, false);
  }
  // Image 0 covers x and y from 2 to 17, so (5, 5) lies in it. Image 1 starts at x = 20 and holds
  // (25, 5), while (1, 1) is outside both and keeps the green.
  EXPECT_EQ(canvas.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(canvas.pixel(25, 5) & 0xFFFFFF, 0x7D7D7Du);
  EXPECT_EQ(canvas.pixel(1, 1) & 0xFFFFFF, 0x00FF00u);
}

TEST(TargetAction, WithoutItsEventItHandlesNoTargetAndItsEventsRunOnTheFocus) {
  TTargetAction copy("&Copy");
  QLineEdit edit;
  EXPECT_FALSE(copy.HandlesTarget(&edit));
  std::vector<std::string> seen;
  // The cast gives null for anything but a line edit, and null turns into false.
  copy.OnCanHandleTarget = [](TTargetAction&, QObject* t, bool& handle) { handle = qobject_cast<QLineEdit*>(t); };
  copy.OnUpdateTarget = [&](TTargetAction&, QObject*) { seen.push_back("update"); };
  copy.OnExecuteTarget = [&](TTargetAction&, QObject* t) {
    seen.push_back("execute");
    TTargetAction::TargetControl(t);
  };
  EXPECT_TRUE(copy.HandlesTarget(&edit));
  EXPECT_FALSE(copy.HandlesTarget(&copy));
  // An action is a QObject but no widget, so asking for its control must throw rather than return
  // null.
  EXPECT_THROW(TTargetAction::TargetControl(&copy), std::invalid_argument);
  edit.show();
  edit.activateWindow();
  edit.setFocus();
  // The window system grants the focus some time after the request, so the test waits for it
  // before it relies on it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &edit; }));
  copy.UpdateFromFocus();
  EXPECT_TRUE(copy.isEnabled());
  copy.trigger();
  // One update from UpdateFromFocus and one execute from the trigger; the HandlesTarget calls
  // above must raise neither.
  EXPECT_EQ(seen, (std::vector<std::string>{"update", "execute"}));
}

// With none of the program's controls focused (no window manager made its
// window active, or another window is in front), the target is the control
// that has the focus in the action's own window.
TEST(TargetAction, WhileItsWindowIsNotActiveTheTargetIsThatWindowsFocusedControl) {
  QWidget window;
  auto* edit = new QLineEdit(&window);
  // The parent ties the action to this window, which is where the target is looked up when no
  // control of the program has the focus.
  auto* copy = new TTargetAction("&Copy", &window);
  QObject* executed = nullptr;
  copy->OnCanHandleTarget = [](TTargetAction&, QObject* t, bool& handle) { handle = qobject_cast<QLineEdit*>(t); };
  copy->OnExecuteTarget = [&](TTargetAction&, QObject* t) { executed = t; };
  window.show();
  edit->setFocus();
  QWidget front;  // active, with nothing that takes the focus
  front.show();
  front.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
  // Makes sure the fallback is what gets tested: with a focused control the ordinary path would be
  // taken.
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  copy->UpdateFromFocus();
  EXPECT_TRUE(copy->isEnabled());
  copy->trigger();
  // The line edit is reached although its window is behind the active one.
  EXPECT_EQ(executed, edit);
}

TEST(PopupMenu, TypingWhileTheMenuIsOpenGoesToTheQueryBoxAndClosesTheMenu) {
  QComboBox combo;
  combo.setEditable(true);
  combo.show();
  QMenu menu;
  QAction* first = menu.addAction("AND");
  QAction* second = menu.addAction("OR");
  bool closed_by_letter = false;
  // ShowXPPopupMenu returns only once the menu is done, so the keys are sent by a timer that fires
  // while it is open.
  QTimer::singleShot(50, [&] {
    QTest::keyClick(&menu, Qt::Key_Down);
    // Despite its name the flag records that both Down presses moved the active entry while the
    // menu was still open; the letter is typed only afterwards.
    closed_by_letter = menu.isVisible() && menu.activeAction() == first;
    QTest::keyClick(&menu, Qt::Key_Down);
    closed_by_letter = closed_by_letter && menu.activeAction() == second;
    QTest::keyClick(&menu, Qt::Key_X, Qt::NoModifier);
  });
  QAction* chosen = ShowXPPopupMenu(menu, QPoint(10, 10), &combo);
  EXPECT_TRUE(closed_by_letter);  // Down moved within the menu
  // Closing the menu by typing counts as no choice, and the letter ends up in the combo box.
  EXPECT_EQ(chosen, nullptr);
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ(combo.lineEdit()->text(), "x");
  // Without a combo the menu keeps its keys: Enter chooses.
  QTimer::singleShot(50, [&] {
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Return);
  });
  EXPECT_EQ(ShowXPPopupMenu(menu, QPoint(10, 10)), first);
}

// A shown two-column list over a model that holds its own rows. The names start out unsorted, and
// the second column has the same text in each row, so sorting by it moves nothing.
class ListViewExTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_.setColumnCount(2);
    const char* names[] = {"beta", "Alpha", "gamma"};
    for (const char* n : names) model_.appendRow({new QStandardItem(n), new QStandardItem("x")});
    view_.setModel(&model_);
    view_.resize(300, 200);
    view_.show();
  }
  QStringList Column0() {
    QStringList out;
    for (int r = 0; r < model_.rowCount(); ++r) out << model_.item(r, 0)->text();
    return out;
  }
  // Sends a real mouse click to the header, 5 pixels inside the section and at half its height, so
  // the signal connections are tested along with the sort.
  void ClickHeader(int column) {
    QHeaderView* h = view_.header();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
  }
  // Declared before the view, so that the view is destroyed first, while its model still exists.
  QStandardItemModel model_;
  TCustomListViewEx view_;
};

TEST_F(ListViewExTest, HeaderClicksSortAscendingDescendingAscendingAndAnotherColumnAscending) {
  std::vector<std::pair<int, int>> events;
  // The handler leaves the handled flag alone, so the list still sorts its rows itself.
  view_.OnSort = [&](int column, bool&, int direction) { events.push_back({column, direction}); };
  ClickHeader(0);
  EXPECT_EQ(Column0(), (QStringList{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(view_.header()->sortIndicatorOrder(), Qt::AscendingOrder);
  ClickHeader(0);
  EXPECT_EQ(Column0(), (QStringList{"gamma", "beta", "Alpha"}));
  EXPECT_EQ(view_.header()->sortIndicatorOrder(), Qt::DescendingOrder);
  ClickHeader(0);
  EXPECT_EQ(Column0(), (QStringList{"Alpha", "beta", "gamma"}));
  ClickHeader(1);
  // The sort column starts at -1, so the first click counts as a new column and gives 0. The next
  // two flip to 1 and back, and the other column starts at 0 again.
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 0}, {1, 0}}));
  EXPECT_EQ(view_.SortColumn(), 1);
  EXPECT_EQ(view_.header()->sortIndicatorSection(), 1);
  EXPECT_EQ(view_.header()->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(ListViewExTest, TheArrowIsDrawnBesideTheSortColumnsCaption) {
  const QImage down = SortArrowBitmap(1, view_.palette()), up = SortArrowBitmap(0, view_.palette());
  const QRgb shadow = view_.palette().color(QPalette::Dark).rgba(), light = view_.palette().color(QPalette::Light).rgba();
  EXPECT_EQ(up.pixel(0, 0), shadow);
  // pixel takes x before y: (7, 1) is the last character of the second row of the pattern.
  EXPECT_EQ(up.pixel(7, 1), light);
  EXPECT_EQ(up.pixel(3, 6), shadow);
  EXPECT_EQ(qAlpha(up.pixel(3, 3)), 0);
  EXPECT_EQ(down.pixel(0, 6), light);
  EXPECT_EQ(down.pixel(3, 0), shadow);
  EXPECT_EQ(down.pixel(4, 0), light);
  ClickHeader(1);
  ASSERT_EQ(view_.Header()->ArrowSection(), 1);
  // Grabs the header's viewport, the same coordinates ArrowRect answers in.
  const QImage shot = view_.header()->viewport()->grab().toImage();
  const QRect at = view_.Header()->ArrowRect(1);
  // The first click on column 1 sorts ascending, whose pattern has shadow in its top left corner
  // and highlight at the end of the second row.
  EXPECT_EQ(shot.pixel(at.left(), at.top()), shadow);
  EXPECT_EQ(shot.pixel(at.left() + 7, at.top() + 1), light);
  // ArrowRect also answers for a section without the arrow; that spot must not show the arrow's
  // corner.
  const QRect elsewhere = view_.Header()->ArrowRect(0);
  EXPECT_NE(shot.pixel(elsewhere.left(), elsewhere.top()), shadow);
}

TEST_F(ListViewExTest, AHandledSortEventMovesAndFlipsOnlyTheArrow) {
  view_.OnSort = [](int, bool& handled, int) { handled = true; };
  ClickHeader(0);
  ClickHeader(0);
  // The rows keep the order they were added in, while the second click still flips the direction:
  // the arrow's state does not depend on the list doing the sorting.
  EXPECT_EQ(Column0(), (QStringList{"beta", "Alpha", "gamma"}));
  EXPECT_EQ(view_.header()->sortIndicatorSection(), 0);
  EXPECT_EQ(view_.header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(ListViewExTest, AnEmptyListShowsItsTextBelowTheHeaderArea) {
  model_.removeRows(0, model_.rowCount());
  // The tags are there to be painted as they stand, since the text is not read as markup.
  view_.SetNoItemsText("<b>There are no items to show</b>");
  QImage shot = view_.viewport()->grab().toImage();
  int dark_top = -1;
  // Finds the topmost row with a dark pixel. The break leaves only the inner loop; the outer one
  // ends because dark_top is no longer negative.
  for (int y = 0; y < shot.height() && dark_top < 0; ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (qGray(shot.pixel(x, y)) < 128) {
        dark_top = y;
        break;
      }
  const int extent = view_.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  EXPECT_GE(dark_top, extent + 5);
  // The text must start within one line height of the margin: with an extent of 16 and a height of
  // 15, from y = 21 to 35.
  EXPECT_LT(dark_top, extent + 5 + view_.fontMetrics().height());
}

TEST_F(ListViewExTest, AnEmptyListsTextWiderThanTheListGoesOnOverMoreLines) {
  model_.removeRows(0, model_.rowCount());
  view_.resize(300, 200);
  view_.SetNoItemsText("ERROR:  Corruption detected in index - use KELM Utilities to reindex: "
                       "/HOME/USER/DATA/KELMEMAIL.SEARCH/OUTLOOK EXPRESS\\KELM");
  QImage shot = view_.viewport()->grab().toImage();
  int top = -1, bottom = -1;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (qGray(shot.pixel(x, y)) < 128) {
        if (top < 0) top = y;
        // Overwritten on each row with a dark pixel, so it ends as the lowest one, while top keeps
        // the first.
        bottom = y;
        break;
      }
  ASSERT_GE(top, 0);
  // One or two lines of text could not span more than two line heights, so this calls for at least
  // three.
  EXPECT_GT(bottom - top, 2 * view_.fontMetrics().height());
}

TEST(ColumnDialog, ButtonsFollowTheSelectedEntryAndATypeIsListedOnce) {
  TFrmColumns dialog;
  dialog.AddColumn("Name", true, 150, 13);
  dialog.AddColumn("Size", false, 75, 11);
  // Type 13 is already listed under Name, so this entry is dropped and the count stays at 3.
  dialog.AddColumn("Name again", false, 99, 13);
  dialog.AddColumn("Type", true, 75, 9);
  ASSERT_EQ(dialog.Count(), 3);
  dialog.SelectEntry(0);
  // The first entry cannot move up, and as a shown column it can only be hidden.
  EXPECT_FALSE(dialog.cmdMoveUp->isEnabled());
  EXPECT_TRUE(dialog.cmdMoveDown->isEnabled());
  EXPECT_FALSE(dialog.cmdShow->isEnabled());
  EXPECT_TRUE(dialog.cmdHide->isEnabled());
  EXPECT_EQ(dialog.edtPixelWidth->text(), "150");
  dialog.SelectEntry(1);
  EXPECT_TRUE(dialog.cmdShow->isEnabled());
  EXPECT_FALSE(dialog.cmdHide->isEnabled());
  EXPECT_TRUE(dialog.cmdMoveUp->isEnabled());
  // The two buttons swap at once, without the entry being selected again.
  dialog.cmdShow->click();
  EXPECT_FALSE(dialog.cmdShow->isEnabled());
  EXPECT_TRUE(dialog.cmdHide->isEnabled());
  dialog.SelectEntry(2);
  EXPECT_FALSE(dialog.cmdMoveDown->isEnabled());
  dialog.cmdMoveUp->click();
  // The selection moves along with the entry; the order is now Name, Type, Size.
  EXPECT_EQ(dialog.lstColumns->currentRow(), 1);
  EXPECT_EQ(dialog.GetColumnType(1), 9);
  QTest::keyClicks(dialog.edtPixelWidth, "x");  // digits only
  dialog.edtPixelWidth->clear();
  // The field takes three digits, so the 4 is lost, and the width of the selected entry follows
  // the typing.
  QTest::keyClicks(dialog.edtPixelWidth, "1234");
  EXPECT_EQ(dialog.edtPixelWidth->text(), "123");
  EXPECT_EQ(dialog.GetColumnWidth(1), 123);
  EXPECT_EQ(dialog.GetColumnType(1), 9);
  // Each value holds the type in the low 16 bits and the width above them: 13 and 150 give 150 *
  // 65536 + 13 = 9830413. Size is included because Show was clicked, and the order is that after
  // the move.
  EXPECT_EQ(dialog.GetCheckedColumns(), (std::vector<uint32_t>{13u | 150u << 16, 9u | 123u << 16, 11u | 75u << 16}));
  EXPECT_EQ(dialog.GetRelevanceColor(), QColor(0xFF, 0x9A, 0x35));
  // exec blocks, so the click is queued beforehand and runs once the dialog's own event loop has
  // started.
  QTimer::singleShot(0, [&] { dialog.cmdReset->click(); });
  EXPECT_EQ(dialog.exec(), kColumnsDefault);
  // Row 1 was selected before the reset, so 0 shows that the selection went back to the top.
  EXPECT_EQ(dialog.lstColumns->currentRow(), 0);
}

}  // namespace
}  // namespace kelm
