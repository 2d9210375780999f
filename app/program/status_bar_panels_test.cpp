/*
 * Puts a real status bar through saving and restoring, and checks which panels are visible at each
 * step. One of three panels is hidden from the start, to show that restoring brings back only
 * those that were shown.
 */
#include "app/program/status_bar_panels.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace kelm {
namespace {

// The window owns the labels through Qt's parent links, so the raw pointers stay valid as long as
// the struct does.
struct Bar {
  QMainWindow window;
  QLabel* panels[3];
  Bar() {
    for (int i = 0; i < 3; ++i) {
      panels[i] = new QLabel(QString("panel %1").arg(i), &window);
      window.statusBar()->addWidget(panels[i], i == 0 ? 1 : 0);
    }
    panels[2]->hide();  // a panel hidden by its window stays hidden
    // isVisible() is true only when the window itself is shown, so the checks depend on this call.
    window.show();
  }
  QWidget* Hint() { return window.statusBar()->findChild<QWidget*>("MenuHintPanel"); }
};

TEST(StatusBarPanels, OnePanelWhileSavedAndTheShownOnesBack) {
  Bar b;
  TSavedStatusBarPanels saved;
  SaveStatusBarPanels(b.window.statusBar(), saved);
  EXPECT_TRUE(saved.saved());
  for (QLabel* p : b.panels) EXPECT_FALSE(p->isVisible());
  ASSERT_NE(b.Hint(), nullptr);
  EXPECT_TRUE(b.Hint()->isVisible());
  // A hint shows on the bar meanwhile.
  b.window.statusBar()->showMessage("Prints the selected messages");
  EXPECT_EQ(b.window.statusBar()->currentMessage(), "Prints the selected messages");
  RestoreStatusBarPanels(b.window.statusBar(), saved);
  EXPECT_FALSE(saved.saved());
  // The panel is deleted, not merely hidden; the search would still find a hidden one.
  EXPECT_EQ(b.Hint(), nullptr);
  EXPECT_TRUE(b.window.statusBar()->currentMessage().isEmpty());
  EXPECT_TRUE(b.panels[0]->isVisible());
  EXPECT_TRUE(b.panels[1]->isVisible());
  EXPECT_FALSE(b.panels[2]->isVisible());
}

TEST(StatusBarPanels, SavingTwiceRestoresFirstAndKeepsOneHintPanel) {
  Bar b;
  TSavedStatusBarPanels saved;
  SaveStatusBarPanels(b.window.statusBar(), saved);
  SaveStatusBarPanels(b.window.statusBar(), saved);  // from one menu straight into the next
  EXPECT_EQ(b.window.statusBar()->findChildren<QWidget*>("MenuHintPanel").size(), 1);
  // The second save restored the panels before collecting them again. Without that it would have
  // found them hidden and missed them.
  EXPECT_EQ(saved.panels.size(), 2u);
  RestoreStatusBarPanels(b.window.statusBar(), saved);
  EXPECT_TRUE(b.panels[0]->isVisible());
  // The list is empty and the hint pointer null, so only the bar's message is cleared.
  RestoreStatusBarPanels(b.window.statusBar(), saved);  // nothing saved: nothing changes
  EXPECT_TRUE(b.panels[1]->isVisible());
}

}  // namespace
}  // namespace kelm
