// The result list and the document view over the real engine: an index of
// 20,000 generated messages, listed from top to bottom with every row
// filled, and a row's document shown with its hits. With
// KELM_SCREENSHOT_DIR set (the screenshot run under a virtual X server) the
// windows are also written there as pictures (screenshots/ keeps the ones
// looked at when these tests were written):
//   KELM_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a bin/views_engine_tests
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "app/components/kelm_document.h"
#include "app/components/kelm_engine.h"
#include "app/components/kelm_search.h"
#include "app/test_support/test_helpers.h"
#include "app/views/kelm_doc_view.h"
#include "app/views/search_results.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

constexpr int kMessages = 20000;

void Shoot(QWidget& w, const char* name) {
  const char* dir = std::getenv("KELM_SCREENSHOT_DIR");
  if (!dir) return;
  QCoreApplication::processEvents();
  w.grab().save(QDir(dir).filePath(name));
}

class ViewsOnTheEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    idx_ = new std::string(test::MakeTempDir("index"));
    const std::string docs = test::MakeTempDir("mail");
    const char* words[] = {"budget", "meeting", "holiday", "invoice", "garden", "review", "travel", "report"};
    const char* people[] = {"ann", "bob", "carol", "dave", "erin"};
    for (int i = 0; i < kMessages; ++i) {
      std::string body = "From: " + std::string(people[i % 5]) + "@example.org\nSubject: note " + std::to_string(i) +
                         " about the " + words[i % 8] + "\n\n";
      for (int line = 0; line < 12; ++line)
        body += "line " + std::to_string(line) + " of message " + std::to_string(i) + " on the " +
                words[(i + line) % 8] + " with more text\n";
      if (i % 3 == 0) body += "the quarterly budget review is due, budget first\n";
      test::WriteFile(docs + "/box" + std::to_string(i / 1000) + "/msg" + std::to_string(i) + ".txt", body);
    }
    test::WriteFile(*idx_ + "/KELM.CFG", test::TextIndexConfig(docs));
    test::WriteFile(*idx_ + "/KELM.CWD", "");
    TKELMEngine engine;
    engine.Open(test::BinaryDir(), "");
    engine.RunIndexFunction(*idx_, "CREATE", nullptr);
  }
  static void TearDownTestSuite() { delete idx_; }

  void SetUp() override {
    search_.SetKELMPath(test::BinaryDir());
    search_.SetIndex(*idx_);
  }

  static std::string* idx_;
  TKELMSearch search_;
};

std::string* ViewsOnTheEngine::idx_ = nullptr;

TEST_F(ViewsOnTheEngine, AListOfTwentyThousandMessagesScrollsFromTopToBottomWithEveryRowFilled) {
  const TPopulateThread::NormalPriority normal;  // the whole fill is waited for
  TKELMSearchResults list;
  list.resize(760, 420);
  list.setWindowTitle("Results");
  list.SetSearch(&search_);
  list.show();
  search_.SetQueryText("line");
  search_.SetActive(true);
  ASSERT_EQ(list.RowCount(), kMessages);
  // Page by page, as a user holding Page Down would see it.
  int pages = 0;
  QScrollBar* bar = list.verticalScrollBar();
  while (true) {
    QCoreApplication::processEvents();
    for (int y = 2; y < list.viewport()->height(); y += list.sizeHintForRow(0)) {
      const QModelIndex at = list.indexAt(QPoint(5, y));
      if (!at.isValid()) continue;
      for (int c = 0; c < list.model().columnCount(); ++c) {
        const QString text = list.model().index(at.row(), c).data().toString();
        if (c != 5) {
          ASSERT_FALSE(text.isEmpty()) << "row " << at.row() << " column " << c;
        }
      }
    }
    if (pages == 0) Shoot(list, "result_list.png");
    if (bar->value() >= bar->maximum()) break;
    bar->setValue(bar->value() + bar->pageStep());
    ++pages;
  }
  EXPECT_GT(pages, 100);
  EXPECT_EQ(list.indexAt(QPoint(5, list.viewport()->height() - list.sizeHintForRow(0) / 2)).row(), kMessages - 1);
  ASSERT_TRUE(test::WaitFor([&] { return list.CachedRows() == static_cast<size_t>(kMessages) && !list.LoaderRunning(); }, 300000));
  // Every row holds its own message, once.
  std::vector<bool> seen(kMessages, false);
  for (int row = 0; row < kMessages; ++row) {
    const QString name = list.model().index(row, 0).data().toString();
    ASSERT_TRUE(name.startsWith("msg") && name.endsWith(".txt")) << row << " " << name.toStdString();
    const int n = name.mid(3, name.size() - 7).toInt();
    ASSERT_FALSE(seen[n]) << name.toStdString();
    seen[n] = true;
  }
  // A header click re-sorts through the engine and keeps the selection.
  list.setCurrentIndex(list.model().index(777, 0));
  const QString chosen = list.model().index(777, 0).data().toString();
  const int32_t document = search_.GetDocument(777)->GetDocumentNumber();
  list.HeaderClicked(0);
  const int32_t moved = search_.engine().PositionOfDocument(document);
  EXPECT_EQ(list.SavedSelection(), (std::vector<int32_t>{document}));
  EXPECT_EQ(search_.GetDocument(moved)->GetDocumentNumber(), document);
  list.HeaderClicked(0);
  ASSERT_EQ(list.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(list.currentIndex().data().toString(), chosen);
}

TEST_F(ViewsOnTheEngine, ADocumentViewOpenedFromARowShowsItsHits) {
  TKELMSearchResults list;
  list.resize(760, 300);
  list.SetSearch(&search_);
  TKELMDocView view;
  view.SetSearch(&search_);
  view.SetGutterVisible(false);
  view.SetShowMargin(false);
  QFont f("DejaVu Sans Mono");
  f.setPixelSize(13);
  view.setFont(f);
  view.resize(760, 300);
  view.setWindowTitle("Document");
  list.show();
  view.show();
  search_.SetQueryText("quarterly AND budget");
  search_.SetActive(true);
  ASSERT_EQ(list.RowCount(), (kMessages + 2) / 3);
  const QRect row = list.visualRect(list.model().index(4, 0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_EQ(search_.current_row(), 4);
  ASSERT_TRUE(test::WaitFor([&] {
    return view.HasContent() && view.CurrentDocument() &&
           view.CurrentDocument()->GetDocumentNumber() == search_.GetDocument(-1)->GetDocumentNumber();
  }));
  const int hit_line = view.CurrentDocument()->NextHitLine(0);
  ASSERT_GT(hit_line, 0);
  // The first hit is in view with as much of the message as fits.
  EXPECT_TRUE(view.LineVisible(hit_line - 1));
  EXPECT_EQ(view.TopLine(), std::clamp(hit_line - 1, 0, std::max(0, view.LineCount() - view.VisibleLines())));
  std::string raw;
  view.GetLineText(hit_line - 1, true, raw);
  EXPECT_NE(raw.find("\x06" "budget\x02"), std::string::npos) << raw;
  // The message's last line holds both words.
  int last_hit = hit_line;
  for (int n = hit_line; n > 0; n = view.CurrentDocument()->NextHitLine(n)) last_hit = n;
  view.GetLineText(last_hit - 1, true, raw);
  EXPECT_NE(raw.find("\x06quarterly"), std::string::npos) << raw;
  // The hits are painted in the highlight colour.
  const QImage shot = view.viewport()->grab().toImage();
  int yellow = 0;
  const int hit_y = (hit_line - 1 - view.TopLine()) * view.LineHeight();
  for (int y = hit_y; y < hit_y + view.LineHeight(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (QColor(shot.pixel(x, y)) == view.HighlightColor()) ++yellow;
  EXPECT_GT(yellow, 100);
  view.ScrollToLine(0);
  view.SetSelection({2, 0}, {4, 8});
  Shoot(view, "document_view.png");
  EXPECT_FALSE(view.CanGoToHit(1));
  EXPECT_TRUE(view.FindText("message", true, kFindWholeWord));
}

}  // namespace
}  // namespace kelm
