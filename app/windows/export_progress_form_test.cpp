/*
 * Runs real exports through the modal dialog and looks at it from inside. ShowExportProgress
 * blocks until the export is over, so the tests observe or click through the on_save hooks of the
 * stub documents, which run while the dialog is open. What the hooks recorded and the files on
 * disk are checked afterwards.
 */
#include "app/windows/export_progress_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/windows/result_export.h"
#include "app/windows/stub_document_test.h"

namespace kelm {
namespace {

// Null when no modal widget is open or when it is of another type, so callers test the result.
TExportProgressForm* OpenForm() {
  return qobject_cast<TExportProgressForm*>(QApplication::activeModalWidget());
}

// The hooks capture this, so the object must stay where it was built and outlive the export.
struct ThreeMessages {
  test::StubSource source;
  std::vector<QString> shown;
  std::vector<bool> visible;
  ThreeMessages() {
    for (const char* subject : {"Re: plans 2.5", "Budget", "Minutes"}) {
      auto d = std::make_shared<test::StubDocument>();
      d->file_name = subject;
      d->format = 53;
      d->mail = true;
      d->content = subject;
      d->location = std::string("MAPI:Inbox\\") + subject;
      d->on_save = [this] {
        TExportProgressForm* form = OpenForm();
        visible.push_back(form && form->isVisible());
        if (form) shown.push_back(form->FilenameLabel->text());
      };
      source.documents.push_back(d);
    }
  }
};

// The file names come from the subjects: in "Re: plans 2.5" the colon becomes a space, and ".5"
// gives way to ".txt" like an extension, which leaves "Re  plans 2.txt" with two spaces.
TEST(ExportProgress, ThreeMessagesShowThreeNamesAndTheDialogCloses) {
  QTemporaryDir dir;
  ThreeMessages m;
  TResultExport list(m.source, {0, 1, 2});
  ShowExportProgress(list, dir.path().toStdString(), true);
  ASSERT_EQ(m.shown.size(), 3u);
  EXPECT_EQ(m.shown[0], dir.filePath("Re  plans 2.txt"));
  EXPECT_EQ(m.shown[1], dir.filePath("Budget.txt"));
  EXPECT_EQ(m.shown[2], dir.filePath("Minutes.txt"));
  EXPECT_EQ(m.visible, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ExportProgress, CancelDuringTheSecondMessageKeepsTheFirstFile) {
  QTemporaryDir dir;
  ThreeMessages m;
  // Replaces the recording hook of the second document with a click on Cancel in the middle of its
  // save. The first file must remain and the third must not appear; nothing is asserted about the
  // second.
  m.source.documents[1]->on_save = [] {
    if (TExportProgressForm* form = OpenForm())
      QTest::mouseClick(form->CancelButton, Qt::LeftButton);
  };
  TResultExport list(m.source, {0, 1, 2});
  ShowExportProgress(list, dir.path().toStdString(), true);
  EXPECT_TRUE(QFile::exists(dir.filePath("Re  plans 2.txt")));
  EXPECT_FALSE(QFile::exists(dir.filePath("Minutes.txt")));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// With a single target the label shows each message's location, not the output path. The second
// run into the same path must throw, and the exception has to arrive after the dialog is gone.
TEST(ExportProgress, OneFileAndAFileThatCannotBeMadeRaisesAfterTheDialog) {
  QTemporaryDir dir;
  ThreeMessages m;
  TResultExport list(m.source, {0, 1, 2});
  const std::string file = dir.filePath("all.txt").toStdString();
  ShowExportProgress(list, file, false);
  ASSERT_EQ(m.shown.size(), 3u);
  EXPECT_EQ(m.shown[1], "MAPI:Inbox\\Budget");
  EXPECT_THROW(ShowExportProgress(list, file, false), std::runtime_error);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace kelm
