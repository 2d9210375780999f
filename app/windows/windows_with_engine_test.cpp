// The export, the clipboard objects and the document view's copy over the
// real engine: an index of generated text files, searched and taken out.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTreeWidget>

#include "app/components/kelm_document.h"
#include "app/components/kelm_engine.h"
#include "app/program/version_text.h"
#include "app/test_support/test_helpers.h"
#include "app/windows/about_form.h"
#include "app/windows/doc_view_clipboard.h"
#include "app/windows/result_export.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

class WindowsEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    idx_ = test::MakeTempDir("index");
    docs_ = test::MakeTempDir("docs");
    for (int i = 0; i < 6; ++i) {
      std::string body = "note " + std::to_string(i) + "\nabout the garden\n";
      if (i % 2 == 0) body += "the quarterly {budget} review\n";
      if (i == 3) body += "a zebra crossing\n";
      test::WriteFile(docs_ + "/note" + std::to_string(i) + ".txt", body);
    }
    test::WriteFile(idx_ + "/KELM.CFG", test::TextIndexConfig(docs_));
    test::WriteFile(idx_ + "/KELM.CWD", "");
    engine_.Open(test::BinaryDir(), "");
    engine_.RunIndexFunction(idx_, "CREATE", nullptr);
    engine_.Find("quarterly", 0);
    engine_.Sort(4);  // by path: note0, note2, note4
  }
  std::string Bytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<none>";
  }

  TKELMEngine engine_;
  std::string idx_, docs_;
};

TEST_F(WindowsEngineTest, ExportToAFolderWritesTheFoundFilesBytes) {
  ASSERT_EQ(engine_.GetDocumentCount(), 3);
  TEngineExportSource source(engine_);
  TResultExport list(source, {0, 1, 2});
  const std::string out = test::MakeTempDir("out");
  EXPECT_EQ(list.ExportToFolder(out, {}), 3);
  for (const char* name : {"note0.txt", "note2.txt", "note4.txt"})
    EXPECT_EQ(Bytes(out + "/" + name), Bytes(docs_ + "/" + name)) << name;
  EXPECT_EQ(list.ExportToFolder(out, {}), 3);  // again: copies beside them
  EXPECT_EQ(Bytes(out + "/note2 copy 1.txt"), Bytes(docs_ + "/note2.txt"));
}

TEST_F(WindowsEngineTest, TheClipboardCopyStaysReadableAfterTheSearchMovedOn) {
  CopyResultsToClipboard(std::make_unique<TEngineExportSource>(engine_.Clone()), {2, 0});
  engine_.Find("zebra", 0);
  ASSERT_EQ(engine_.GetDocumentCount(), 1);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->data(FormatMimeType(kFormatFileContents, 0)).toStdString(),
            Bytes(docs_ + "/note4.txt"));
  EXPECT_EQ(data->data(FormatMimeType(kFormatFileContents, 1)).toStdString(),
            Bytes(docs_ + "/note0.txt"));
  const QStringList lines = data->text().split("\r\n");
  ASSERT_GE(lines.size(), 6);
  EXPECT_EQ(lines[0], "quarterly");
  EXPECT_TRUE(lines[4].endsWith("note4.txt   1 hit(s)")) << lines[4].toStdString();
  QGuiApplication::clipboard()->clear();
}

TEST_F(WindowsEngineTest, TheDocumentViewsCopyKeepsTheHitInRichText) {
  std::shared_ptr<IKELMDocument> doc = engine_.GetDocument(0);
  const int32_t hit = doc->NextHitLine(0);
  ASSERT_GT(hit, 0);
  // the whole hit line (view lines count from 0)
  const std::string raw = doc->GetLine(hit);
  int32_t columns = 0;
  for (char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (!((b >= 2 && b <= 8) || b == 11 || b == 12 || b == 14 || b == 15)) ++columns;
  }
  KELMDocView::TDocViewClipboard object(doc, QFont("DejaVu Sans", 10), Qt::yellow, Qt::black,
                                        {hit - 1, columns}, {hit - 1, 0});
  EXPECT_TRUE(object.text().contains("the quarterly {budget} review"))
      << object.text().toStdString();
  const std::string rtf = object.data("text/rtf").toStdString();
  EXPECT_NE(rtf.find("\\cf1\\highlight2 quarterly\\cf0\\highlight0  \\{budget\\} review"),
            std::string::npos)
      << rtf;
}

// The About box beside the built files: the two programs and the two
// libraries, each with the version its block carries.
TEST(AboutBox, TheBuiltFilesShowTheirVersions) {
  TAboutForm about(nullptr, test::BinaryDir());
  ASSERT_EQ(about.lvVersions->topLevelItemCount(), 4);
  const std::string build = std::string(ProgramVersion()).substr(6);
  const std::string want[] = {ProgramVersion(), ProgramVersion(), "6.2.0." + build, "6.2.0." + build};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(about.lvVersions->topLevelItem(i)->text(1).toStdString(), want[i])
        << about.lvVersions->topLevelItem(i)->text(0).toStdString();
}

}  // namespace
}  // namespace kelm
