/*
 * Checks the options dialog against real settings files and through the exported WYSHTML call. The
 * form tests build the dialog on a fresh folder, set its controls and click its buttons without
 * showing it, then look at the file or at a second form. The last test runs the dialog modally,
 * with a timer as its user.
 */
#include "mailstore/forms/stores/rich_html_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QApplication>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <string>

#include "include/kelmu632.h"
#include "mailstore/forms/stores/library_form.h"
#include "tests/support/test_env.h"

namespace kelm::forms {
namespace {

// Each test gets its own temporary folder, so no settings file exists until the test has one
// written.
class RichHtmlForm : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelm::test::MakeTempDir("richform"); }
  std::string Home() const { return kelm::test::WinPath(dir_); }
  std::string File() const { return kelm::test::ReadFile(dir_ + "/kelmrhtm.cfg"); }
  std::string dir_;
};

TEST_F(RichHtmlForm, PagesControlsAndDefaults) {
  TKVHTMLForm form(nullptr, Home());
  EXPECT_EQ(form.windowTitle(), "Rich HTML Options");
  const char* pages[] = {"Graphics", "Spreadsheets", "Documents", "HTML Container", "Table of Contents"};
  ASSERT_EQ(form.pages->count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(form.pages->tabText(i), pages[i]);
  EXPECT_EQ(form.GraphicRasterType->currentText(), "JPEG");
  EXPECT_EQ(form.GraphicVectorType->count(), 6);
  EXPECT_EQ(form.TableBorder->currentText(), "Base on document");
  EXPECT_EQ(form.GraphicXRes->text(), "600 ");
  EXPECT_TRUE(form.EnableEmptyRows->isChecked());
  EXPECT_FALSE(form.SheetColumnHeadings->isChecked());
  EXPECT_EQ(form.GenCols->text(), "Generate \"cols=x\" specifications");
  EXPECT_EQ(form.HTMLStart->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(form.btn_ok->text(), "&OK");
  EXPECT_EQ(form.btn_cancel->text(), "&Cancel");
  // Every option control is marked for the older registry settings.
  for (QWidget* w : std::initializer_list<QWidget*>{form.GraphicRasterType, form.GraphicXRes, form.RowsBeforeSplit,
                                                    form.KeepFont, form.TableBorder, form.H1End})
    EXPECT_EQ(w->property("tag").toInt(), 1) << w->objectName().toStdString();
  // With no file to load, the defaults go through Show() and come back from Settings() unchanged.
  EXPECT_EQ(form.Settings(), mail::RichHtmlSettings());
}

TEST_F(RichHtmlForm, OkWritesWhatTheControlsHoldCancelNothing) {
  {
    // The form lives in its own block, so it is gone before the next one opens on the same folder.
    TKVHTMLForm form(nullptr, Home());
    form.SheetRowSpan->setChecked(true);
    form.btn_cancel->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/kelmrhtm.cfg"));
  {
    TKVHTMLForm form(nullptr, Home());
    form.GraphicRasterType->setCurrentIndex(2);
    form.TableBorder->setCurrentIndex(2);
    form.GraphicYRes->setText("72");
    form.RowsBeforeSplit->setValue(40);
    form.SheetRowSpan->setChecked(true);
    form.HTMLStart->setPlainText("<body>\n<h1>");
    form.Hx->setPlainText("<hr>");
    form.btn_ok->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  const std::string file = File();
  // One control can feed several keys: Hx alone gives both szLastH1Start and szH4HTML. The
  // resolution is padded to four places inside its quotes, and the line break in HTMLStart is
  // written as two blanks.
  for (const char* line : {"OutputRasterGraphicType=KVGFX_PNG\r\n", "SATableBorder=SA_Border\r\n",
                           "cxVectorToRasterYRes=\"72  \"\r\n", "nRowsBeforeSplit=40\r\n", "bSupportRowSpan=TRUE\r\n",
                           "szMainTop=<body>  <h1>\r\n", "szLastH1Start=<hr>\r\n", "szH4HTML=<hr>\r\n"})
    EXPECT_NE(file.find(line), std::string::npos) << line << file;
  // The next run shows what was written.
  TKVHTMLForm again(nullptr, Home());
  EXPECT_EQ(again.GraphicRasterType->currentText(), "PNG");
  // Those two blanks stay blanks on loading, so the line break does not survive the round trip.
  EXPECT_EQ(again.HTMLStart->toPlainText(), "<body>  <h1>");
  EXPECT_EQ(again.RowsBeforeSplit->value(), 40);
}

// Length byte first, then the characters. One byte holds the length, so s may have at most 255
// characters.
std::string ShortString(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

TEST_F(RichHtmlForm, ModesOfTheExport) {
  // Mode 3 only remembers the folder.
  std::string home = Home();
  // Drops the trailing backslash; the folder is expected back with it.
  home.pop_back();
  WYSHTML(3, reinterpret_cast<const unsigned char*>(ShortString(home).data()), nullptr, nullptr);
  EXPECT_EQ(mail::RichHtmlHomeFolder(), Home());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/kelmrhtm.cfg"));
  // Mode 1 under the caller's application and screen; Cancel writes nothing.
  int screen = 0;
  std::string title;
  TLibraryObjects seen;
  // Must be queued before the call below, which blocks in the dialog's own event loop. The timer
  // fires inside that loop, and the click on Cancel is what lets the call return.
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle().toStdString();
    // Copied while the dialog is open, because the application is null again once the call is
    // over.
    seen = LibraryObjects();
    dialog->findChild<QPushButton*>("btn_cancel")->click();
  });
  WYSHTML(1, reinterpret_cast<const unsigned char*>(ShortString(Home()).data()), QCoreApplication::instance(), &screen);
  EXPECT_EQ(title, "Rich HTML Options");
  EXPECT_EQ(seen.application, QCoreApplication::instance());
  EXPECT_EQ(seen.screen, &screen);
  EXPECT_EQ(LibraryObjects().application, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/kelmrhtm.cfg"));
}

}  // namespace
}  // namespace kelm::forms
