#include "mailstore/forms/about_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "mailstore/forms/stores/drop_stores.h"
#include "mailstore/forms/controls/modal_run.h"
#include "mailstore/forms/overwrite_form.h"
#include "platform/win/message_box.h"

namespace kelm::forms {
namespace {

TEST(AboutBoxTest, APictureWithTheVersionLinesThatAnyKeyOrClickCloses) {
  // Ends in "\r" on purpose: the break between the lines becomes "\n" and the last one is dropped.
  TcatAbout1 box(nullptr, "Drophold version: 6.00\rDLL version: 6.02\r");
  EXPECT_EQ(box.windowTitle(), "About KELM");
  EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(box.size(), QSize(kAboutWidth, kAboutHeight));
  EXPECT_EQ(box.iconpic_0->pixmap().size(), QSize(kAboutWidth, kAboutHeight));
  EXPECT_EQ(box.version_label->text(), "Drophold version: 6.00\nDLL version: 6.02");
  EXPECT_TRUE(box.ProgramBuild().isEmpty()) << "the test program carries no version";

  box.show();
  QTest::keyClick(&box, Qt::Key_Q);
  EXPECT_EQ(box.result(), QDialog::Accepted);
  EXPECT_FALSE(box.isVisible());
  // Clears the Accepted left by the key press, so that the next check proves the click closed the
  // box.
  box.setResult(0);
  box.show();
  QTest::mouseClick(box.iconpic_0, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_EQ(box.result(), QDialog::Accepted);
  EXPECT_FALSE(box.isVisible());
}

TEST(AboutBoxTest, TheLinkOpensTheMakersAddressAndWarnsWhenNoBrowserStarts) {
  std::vector<std::string> boxes;
  TStoreUi ui;
  ui.message = [&](const std::string& text, const std::string& caption, unsigned) {
    boxes.push_back(caption + ": " + text);
    return plat::IDOK;
  };
  // The previous UI is kept, to be put back once the link has been tried.
  const TStoreUi saved = SetStoreUiForTests(ui);
  std::vector<QUrl> opened;
  bool works = true;
  // works is captured by reference, so setting it to false below makes the second opening fail.
  SetUrlOpenerForTests([&](const QUrl& url) {
    opened.push_back(url);
    return works;
  });
  TcatAbout1 box(nullptr, "v");
  EXPECT_EQ(box.KELM_URL->cursor().shape(), Qt::PointingHandCursor);
  box.KELM_URLClick();
  works = false;
  box.KELM_URLClick();
  SetUrlOpenerForTests({});
  SetStoreUiForTests(saved);
  // Both calls reach the opener, yet only the failed one adds a message.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl(kMakerWebAddress));
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "KELM - Launch Failed: Browser failed to start, please start your browser manually."}));
}

TEST(OverwriteFormTest, TellsBothFilesAndAnswersByItsButtons) {
  // The folder name is Windows-1252, where the byte E9 is é; the expected text holds the same
  // letter as UTF-8.
  TOverwriteQuestion q{"Report.doc", "Caf\xe9 notes", "10", "Jan, 02, 2024", "12", "Mar, 04, 2025"};
  EXPECT_EQ(OverwriteText(q), QString::fromUtf8("A file named Report.doc already exists in Caf\xc3\xa9 notes\n\n"
                                                "Existing file is 10 bytes, dated Jan, 02, 2024\n\n"
                                                "New file is 12 bytes, dated Mar, 04, 2025"));
  const struct {
    const char* button;
    TOverwriteAnswer answer;
  } cases[] = {{"&Add new", TOverwriteAnswer::kAddNew},
               {"Replace", TOverwriteAnswer::kReplace},
               {"&Cancel", TOverwriteAnswer::kCancel},
               {nullptr, TOverwriteAnswer::kCancel}};  // closed without a button
  for (const auto& c : cases) {
    // Answers in place of the modal run: clicks the button with the case's text and returns the
    // result that left, or Rejected when no button is named.
    SetModalHookForTests([&](QDialog* d) {
      EXPECT_EQ(d->windowTitle(), "File Exists");
      if (!c.button) return static_cast<int>(QDialog::Rejected);
      for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == c.button) b->click();
      return d->result();
    });
    EXPECT_EQ(AskOverwrite(nullptr, q), c.answer) << (c.button ? c.button : "closed");
  }
  // The hook holds references to the test's locals, so it must not stay set after them.
  SetModalHookForTests({});
}

}  // namespace
}  // namespace kelm::forms
