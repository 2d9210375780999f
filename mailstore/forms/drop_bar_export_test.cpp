// IKW through the library's export as a host calls it: the bar starts over
// the store list, opens its engine instance, runs until Exit and writes the
// store list back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "include/kelmu632.h"
#include "mailstore/forms/drop_bar.h"
#include "mailstore/forms/stores/drop_stores.h"
#include "tests/support/test_env.h"

namespace kelm::forms {
namespace {

// Builds the form IKW reads: one length byte, then the text without a terminator. The byte limits
// the text to 255 characters.
std::string ShortString(const std::string& text) { return std::string(1, static_cast<char>(text.size())) + text; }

TEST(DropBarExportTest, IKWRunsTheBarOverTheStoreListUntilExit) {
  const std::string root = test::MakeTempDir("root");
  std::filesystem::create_directories(root + "/A");
  const std::string ini = std::string(std::getenv("KELM_SETTINGS_DIR")) + "/KELMKNOW.INI";
  // Place and check differ from a new bar's, whose check is on, so the values seen later can only
  // come from this file. Level=2 puts Beta under Alpha.
  test::WriteFile(ini, "[Store General]\r\nDefault Root=" + test::WinPath(root) +
                           "\r\nLeft=40\r\nTop=50\r\nStay On Top=0\r\n[Store 1]\r\nName=Alpha\r\nDir=" +
                           test::WinPath(root + "/A") + "\r\n[Store 2]\r\nName=Beta\r\nLevel=2\r\n");
  struct Seen {
    bool found = false, published = false, on_top = true;
    size_t top_items = 0;
    std::string about;
    QPoint pos;
  } seen;
  // Queued before the call because IKW blocks until the bar closes; the bar's own event loop then
  // runs this.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* bar = dynamic_cast<TCatMainForm*>(w); bar && bar->isVisible()) {
        seen.found = true;
        seen.published = bar->Published() && BarWindowExists();
        seen.on_top = bar->Stayontop1->isChecked();
        seen.top_items = bar->StoreTree().size();
        seen.about = bar->AboutText();
        seen.pos = bar->pos();
        // The new place must turn up in the written list, as the destructor saves the position the
        // bar has at its end.
        bar->move(61, 72);
        bar->Exit1Click();
      }
  });
  const std::string home = ShortString(test::WinPath(test::BinaryDir()));
  // When this returns the bar is already destroyed, so the checks below see its window withdrawn,
  // the engine closed and the list written.
  IKW(reinterpret_cast<const unsigned char*>(home.data()));
  ASSERT_TRUE(seen.found);
  EXPECT_TRUE(seen.published);
  EXPECT_FALSE(seen.on_top);
  EXPECT_EQ(seen.top_items, 1u) << "Beta lies under Alpha";
  // rfind from position 0 tests for a prefix and leaves the engine's minor version open.
  EXPECT_EQ(seen.about.rfind("Drophold version: 6.00\rDLL version: 6.", 0), 0u) << seen.about;
  EXPECT_EQ(seen.pos, QPoint(40, 50));
  EXPECT_FALSE(BarWindowExists());
  EXPECT_FALSE(DropState().engine_open);
  const std::string written = test::ReadFile(ini);
  EXPECT_NE(written.find("Left=61"), std::string::npos) << written;
  EXPECT_NE(written.find("Top=72"), std::string::npos) << written;
  EXPECT_NE(written.find("Name=Beta"), std::string::npos);
  // The next test starts fresh: no store list, no state.
  std::filesystem::remove(ini);
  DropState() = TDropState();
}

}  // namespace
}  // namespace kelm::forms
