// The result list over the stand-in engine: model, background loader,
// header sorting, selection across a re-sort, layout record, relevance bar
// and keys.
#include "app/views/search_results.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "app/components/kelm_document.h"
#include "app/test_support/fake_engine.h"
#include "app/test_support/test_helpers.h"
#include "app/views/column_dialog.h"

namespace kelm {
namespace {

// Runs a shown result list against a scripted fake engine: documents go into the script, a search
// finds them by its query text, and the list follows that search once it becomes active. Checks
// then come in from both ends, through the model, header, mouse and keys on one side and through
// the search and the engine's call log on the other. The fake's script and log are shared by all
// tests, so they are reset before filling and again after the list and the search are gone.
// Documents are numbered from 1 and rows from 0, so row r holds document r + 1 until something
// sorts.
class ResultsTest : public ::testing::Test {
 protected:
  void Fill(int n) {
    fake::Reset();
    std::vector<int32_t> all;
    for (int i = 1; i <= n; ++i) {
      fake::Document d;
      d.number = i;
      d.location = "C:\\mail\\box\\m" + std::to_string(i) + ".txt";
      d.title = "Message " + std::to_string(i);
      // Document 1 gets 50 and the others ten times their last digit: document 2 has 20, document
      // 10 has 0. The bar test relies on the values of rows 0 and 1.
      d.relevance = i == 1 ? 50 : 10 * (i % 10);
      d.size = 1536;
      d.format = 2;
      fake::GetScript().documents.push_back(std::move(d));
      all.push_back(i);
    }
    // The key is the query text. A query without an entry here, such as "nothing", finds no
    // documents.
    fake::GetScript().finds["all"] = all;
  }
  // The list is attached before the search becomes active, so it sees the activation itself. With
  // activate false a test can still change the query first. The events processed at the end settle
  // the geometry that clicks and pixel checks need.
  void Start(int n, bool activate = true) {
    Fill(n);
    search_ = std::make_unique<TKELMSearch>();
    search_->SetIndex("C:\\idx");
    search_->SetQueryText("all");
    list_ = std::make_unique<TKELMSearchResults>();
    list_->resize(700, 300);
    list_->SetSearch(search_.get());
    list_->show();
    if (activate) search_->SetActive(true);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    // The list goes first because it keeps a plain pointer to the search and its loader may still
    // be reading through it. The opposite order has a test of its own.
    list_.reset();
    search_.reset();
    fake::Reset();
  }
  QString Cell(int row, int column) { return list_->model().index(row, column).data().toString(); }
  void ClickHeader(int column) {
    QHeaderView* h = list_->header();
    // The section position is in viewport coordinates and takes the logical column, so the column
    // must be scrolled into view for the click to reach it.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
  }
  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    for (const QModelIndex& i : list_->selectionModel()->selectedRows()) rows.push_back(i.row());
    // The selection model returns rows in the order of its ranges, not by row number, so they are
    // sorted before comparing.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::unique_ptr<TKELMSearch> search_;
  std::unique_ptr<TKELMSearchResults> list_;
};

TEST(ResultColumns, SizeTextsAndTheColumnTable) {
  // A unit is used only above its own size: 1024 stays in bytes and 1025 becomes 1 Kb, just as
  // 1048576 is still 1024 Kb. Decimals that round to zero are dropped, while 1536 / 1024 keeps
  // both places as 1.50.
  const struct {
    int64_t size;
    const char* text;
  } kSizes[] = {{0, "0 bytes"},         {1024, "1024 bytes"},   {1025, "1 Kb"},         {1536, "1.50 Kb"},
                {2097152, "2 Mb"},      {1048576, "1024 Kb"},   {123456789, "117.7 Mb"}, {5368709120, "5 Gb"},
                {10240, "10 Kb"},       {1100000, "1.05 Mb"}};
  for (const auto& s : kSizes) EXPECT_EQ(FileSizeText(s.size), s.text) << s.size;
  EXPECT_EQ(ColumnInfo(scFormat).sort_code, 14);
  EXPECT_STREQ(ColumnInfo(scFolder).caption, "In Folder");
  EXPECT_STREQ(ColumnTypeName(scFormatCode), "Format Code");
  EXPECT_EQ(ColumnInfo(scOwnerData).sort_code, -1);
  // A caption that was the old type's name follows the new type.
  TKELMSearchResultsColumns columns;
  // Lower case, while the list's own caption for this type is "Name": the caption still counts as
  // the type's name and is replaced, unlike "Mine" below.
  columns.Add({"name", 0, 100, scFilename, 0});
  columns.Add({"Mine", 0, 100, scFilename, 0});
  columns.SetColumnType(0, scFolder);
  columns.SetColumnType(1, scFolder);
  EXPECT_EQ(columns.Item(0).Caption, "In Folder");
  EXPECT_EQ(columns.Item(1).Caption, "Mine");
}

TEST_F(ResultsTest, TheModelPassesTheTesterAndShowsTheDefaultColumns) {
  Start(30);
  // Stays attached to the end of the test and aborts on a broken model rule, so the column change
  // and the deactivation below must also signal their resets correctly.
  QAbstractItemModelTester tester(&list_->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(list_->RowCount(), 30);
  ASSERT_EQ(list_->model().columnCount(), 6);
  QStringList captions;
  for (int c = 0; c < 6; ++c) captions << list_->model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  EXPECT_EQ(captions, (QStringList{"Name", "In Folder", "Relevance", "Size", "Type", "Last Modified"}));
  EXPECT_EQ(Cell(0, 0), "m1.txt");
  EXPECT_EQ(Cell(0, 2), "50");
  EXPECT_EQ(Cell(0, 3), "1.50 Kb");
  EXPECT_EQ(Cell(0, 4), "ASCII Text");
  EXPECT_EQ(Cell(0, 5), "");
  // The loader fills rows without icons, so the icon must be resolved on request even when the row
  // is already cached.
  EXPECT_FALSE(list_->model().index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
  // Text from mail stays text: no role offers it to a rich-text reader.
  EXPECT_FALSE(list_->model().index(0, 0).data(Qt::ToolTipRole).isValid());
  // Columns changed under the tester: a reset it accepts.
  list_->ApplyHeaderChoice(scTitle);  // tag 0's twin: the title cannot be chosen
  // Hit count is not among the six default columns, so choosing it appends it as column 6.
  list_->ApplyHeaderChoice(scHitCount);
  EXPECT_EQ(list_->model().columnCount(), 7);
  EXPECT_EQ(Cell(2, 6), "1");
  search_->SetActive(false);
  EXPECT_EQ(list_->model().rowCount(), 0);
}

#if defined(__SANITIZE_THREAD__)
// Must stay above 12345, the row read once the fill is complete.
constexpr int kManyRows = 20000;  // the thread checker runs the loader some twenty times slower
#else
constexpr int kManyRows = 100000;
#endif

TEST_F(ResultsTest, AHundredThousandRowsFillInTheBackgroundWhileTheViewAnswersAndClearingStopsTheLoader) {
  // Has to exist before Start, since a loader takes its priority when it starts. It lives to the
  // end of the test and so covers the second loader too.
  const TPopulateThread::NormalPriority normal;  // the whole fill is waited for
  Start(kManyRows);
  ASSERT_EQ(list_->RowCount(), kManyRows);
  ASSERT_TRUE(list_->Loader());
  // While the loader runs the main thread keeps answering: rows far down are
  // read at once, and timers fire.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    // The stride jumps about the list: tick 1 asks for row 7919, and with 100000 rows tick 13 asks
    // for row 2947. The product fits an int up to about 271,000 ticks, more than a 1 ms timer can
    // deliver within the wait below.
    list_->scrollTo(list_->model().index((ticks * 7919) % kManyRows, 0));
  });
  timer.start(1);
  // The last row is the one the loader reaches last, so reading it now normally makes the main
  // thread fill it itself.
  EXPECT_EQ(Cell(kManyRows - 1, 0), QString("m%1.txt").arg(kManyRows));
  // Both conditions are needed: the last row can be cached shortly before the thread ends. An
  // exact count also shows that rows filled by the view and by the loader were not entered twice.
  ASSERT_TRUE(test::WaitFor([&] { return list_->CachedRows() == size_t{kManyRows} && !list_->LoaderRunning(); }, 110000));
  EXPECT_GT(ticks, 0);
  timer.stop();
  EXPECT_EQ(Cell(12345, 0), "m12346.txt");
  // A new result, and clearing in the middle of its fill, stops the loader.
  search_->SetActive(false);
  search_->SetActive(true);
  // Either half may hold, depending on how far the new loader has come by now.
  EXPECT_TRUE(list_->LoaderRunning() || list_->CachedRows() > 0);
  // No events are processed after this, so the loader must have stopped and the cache must be
  // empty by the time the call returns.
  search_->SetActive(false);
  EXPECT_FALSE(list_->LoaderRunning());
  EXPECT_EQ(list_->RowCount(), 0);
  EXPECT_EQ(list_->CachedRows(), 0u);
}

TEST_F(ResultsTest, ASearchThatGoesFirstIsForgotten) {
  Start(2000);
  // The list must stop its loader and drop its pointer while the search is being destroyed;
  // afterwards it has to be destructible without one.
  search_.reset();  // with its loader running, maybe
  EXPECT_EQ(list_->Search(), nullptr);
  EXPECT_FALSE(list_->LoaderRunning());
  EXPECT_EQ(list_->RowCount(), 0);
  list_.reset();
}

TEST_F(ResultsTest, ASearchWithNoDocumentsShowsTheNoItemsTextAndItsLoaderEndsAtOnce) {
  Start(5, false);
  search_->SetQueryText("nothing");
  search_->SetActive(true);
  EXPECT_EQ(list_->RowCount(), 0);
  // A loader is created even for zero rows; it has nothing to fill, so waiting for it returns
  // true.
  ASSERT_TRUE(list_->Loader());
  EXPECT_TRUE(list_->Loader()->wait());
  EXPECT_EQ(list_->NoItemsText(), "There are no items to show");
}

TEST_F(ResultsTest, HeaderClicksSortThroughTheEngineAndOwnerDataColumnsMoveOnlyTheArrow) {
  Start(5);
  fake::ClearLog();
  ClickHeader(4);  // Type
  ClickHeader(4);
  // The sign carries the direction: the first click on a column sends its sort code, a second
  // click on the same column sends it negated.
  EXPECT_EQ(fake::Calls("Sort_Documents"),
            (std::vector<std::string>{"[1] Sort_Documents 14", "[1] Sort_Documents -14"}));
  EXPECT_EQ(list_->header()->sortIndicatorSection(), 4);
  EXPECT_EQ(list_->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  ClickHeader(0);  // Name sorts by path
  EXPECT_EQ(fake::Calls("Sort_Documents").back(), "[1] Sort_Documents 4");
  EXPECT_EQ(Cell(0, 0), "m1.txt");
  fake::ClearLog();
  list_->Columns().Add({"", 0, 60, scOwnerData, 0});
  // Drops whatever adding the column may have logged, so the empty log below speaks for the click
  // alone.
  fake::ClearLog();
  ClickHeader(6);
  EXPECT_TRUE(fake::Calls("Sort_Documents").empty());
  EXPECT_EQ(list_->header()->sortIndicatorSection(), 6);
  // Still the code from the click on Name: the arrow moved to column 6, but the engine's order did
  // not change.
  EXPECT_EQ(search_->engine().sort_code(), 4);
}

TEST_F(ResultsTest, TheSelectionSurvivesAReSortAndTheFirstSelectedRowHasTheFocus) {
  Start(5);
  // Rows 1 and 3 hold documents 2 and 4.
  list_->clearSelection();
  list_->selectionModel()->select(list_->model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  list_->selectionModel()->select(list_->model().index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  search_->SortByCode(-4);
  EXPECT_EQ(list_->SavedSelection(), (std::vector<int32_t>{2, 4}));
  // Reversing five rows turns row r into 4 - r, so documents 2 and 4 trade rows 1 and 3 and the
  // set of rows looks unchanged. The focus on row 3 and its text show that the selection followed
  // the documents.
  EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 3}));  // 5 4 3 2 1: documents 4 and 2
  EXPECT_EQ(list_->currentIndex().row(), 3);               // document 2, saved first
  EXPECT_EQ(Cell(3, 0), "m2.txt");
  // The sort was started on the search, not in the header, yet the arrow moves to Name, the column
  // whose code is 4.
  EXPECT_EQ(list_->header()->sortIndicatorSection(), 0);
}

TEST_F(ResultsTest, ClickingARowMakesItTheCurrentDocumentAndTheCurrentDocumentIsSelected) {
  Start(5);
  EXPECT_EQ(list_->currentIndex().row(), 0);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0}));
  const QRect r = list_->visualRect(list_->model().index(2, 0));
  QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(search_->current_row(), 2);
  // The argument is a zero-based place in the result, so 4 selects row 4, which holds document 5.
  // It replaces the clicked row instead of adding to it.
  search_->SetCurrentDocument(4);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{4}));
}

TEST_F(ResultsTest, TheLayoutRecordIsExactAndRoundTripsByteForByte) {
  Start(3);
  list_->Columns().BeginUpdate();
  list_->Columns().Clear();
  list_->Columns().Add({"Subject", 0, 300, scFilename, 7});
  list_->Columns().Add({"Hits", 1, 60, scPhrasedHits, 0});
  list_->Columns().Add({"Bar", 0, 120, scRelevanceBar, -2});
  list_->Columns().Add({"Date", 1, 140, scLastModified, 0});
  list_->Columns().EndUpdate();
  // Puts the sort mark on column 3, so the record has a sorted column to carry; the second list
  // reads it back below.
  list_->ColumnSortClick(3, 1, true);
  const QByteArray saved = list_->SaveColumns();
  auto i32 = [](int32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  // One named value: kind, name length, the name without a terminator, then the value. "Width"
  // takes 4 + 4 + 5 + 4 = 17 bytes.
  auto entry = [&](int32_t kind, const char* name, int32_t v) {
    return i32(kind) + i32(static_cast<int32_t>(strlen(name))) + QByteArray(name) + i32(v);
  };
  // The entries must come in exactly this order. An unsorted column still writes its direction,
  // here 1 next to Sorted 0.
  QByteArray first = i32(7) + entry(3, "Alignment", 0) + i32(0) + entry(3, "ColumnType", scFilename) +
                     entry(3, "SortDirection", 1) + entry(3, "Sorted", 0) + entry(1, "Tag", 7) + entry(1, "Width", 300);
  EXPECT_EQ(saved.left(4), i32(4));
  EXPECT_EQ(saved.mid(4, first.size()), first);
  EXPECT_EQ(saved.right(4), i32(0x00359AFF));

  TKELMSearchResults other;
  ASSERT_TRUE(other.LoadColumns(saved, false));
  ASSERT_EQ(other.Columns().Count(), 4);
  EXPECT_EQ(other.Columns().Item(1).ColumnType, scPhrasedHits);
  EXPECT_EQ(other.Columns().Item(1).Alignment, 1);
  EXPECT_EQ(other.Columns().Item(2).Tag, -2);
  EXPECT_EQ(other.Columns().Item(3).Width, 140);
  // The caption "Subject" does not travel in the record. Without rename the column comes back
  // unnamed; with rename, below, it gets its type's caption, "Name".
  EXPECT_EQ(other.Columns().Item(0).Caption, "");
  EXPECT_EQ(other.SortColumn(), 3);
  EXPECT_EQ(other.SortDirection(), 1);
  EXPECT_EQ(other.SaveColumns(), saved);
  ASSERT_TRUE(other.LoadColumns(saved, true));
  EXPECT_EQ(other.Columns().Item(0).Caption, "Name");

  // Through the settings store, and what is not a layout changes nothing.
  ASSERT_TRUE(list_->SaveColumnsToRegistry(plat::RegRoot::kCurrentUser, "Software\\Quorvel\\Test", "Results"));
  TKELMSearchResults third;
  EXPECT_FALSE(third.LoadColumnsFromRegistry(plat::RegRoot::kCurrentUser, "Software\\Quorvel\\Test", "Missing", false));
  EXPECT_FALSE(third.LoadColumnsFromRegistry(plat::RegRoot::kCurrentUser, "Software\\Quorvel\\None", "Results", false));
  EXPECT_EQ(third.Columns().Count(), 6);
  ASSERT_TRUE(third.LoadColumnsFromRegistry(plat::RegRoot::kCurrentUser, "Software\\Quorvel\\Test", "Results", true));
  EXPECT_EQ(third.SaveColumns(), saved);
  // Tries lengths 0, 7, 14 and so on, ending before the last four bytes. Each cut record must be
  // refused, and the layout loaded above must survive, which the last line checks.
  for (int cut = 0; cut < saved.size() - 4; cut += 7) EXPECT_FALSE(third.LoadColumns(saved.left(cut), false)) << cut;
  QByteArray bad_type = saved;
  // Skips the ten letters of the name to reach the first byte of the first column's type value; 99
  // is no column type.
  const int at = bad_type.indexOf("ColumnType") + 10;
  bad_type[at] = 99;
  EXPECT_FALSE(third.LoadColumns(bad_type, false));
  EXPECT_EQ(third.SaveColumns(), saved);
}

TEST_F(ResultsTest, ARelevanceOfFiftyFillsHalfTheBar) {
  Start(3);
  list_->Columns().BeginUpdate();
  list_->Columns().Clear();
  list_->Columns().Add({"Name", 0, 100, scFilename, 0});
  list_->Columns().Add({"Relevance", 0, 124, scRelevanceBar, 0});
  list_->Columns().EndUpdate();
  // Row 0 is selected and current after the start. Both are cleared so that its cell is painted
  // like any other, since the bar is measured by exact colour.
  list_->clearSelection();
  list_->setCurrentIndex(QModelIndex());
  QCoreApplication::processEvents();
  const QRect cell = list_->CellRect(0, 1);
  const QImage shot = list_->viewport()->grab().toImage();
  const int y = cell.center().y();
  int bar = 0;
  // Counts along the cell's middle line, taking widget coordinates as image pixels, which holds at
  // a device pixel ratio of 1.
  for (int x = cell.left(); x <= cell.right(); ++x)
    if (QColor(shot.pixel(x, y)) == list_->RelevanceColor()) ++bar;
  // The bar's full length is the cell less 6 pixels. A cell 124 wide leaves 118, so relevance 50
  // fills 59 and relevance 20 fills 23, the fraction being dropped.
  const int inner = cell.width() - 6;
  EXPECT_EQ(bar, inner / 2);
  // Row 1 holds relevance 20.
  const QRect second = list_->CellRect(1, 1);
  bar = 0;
  for (int x = second.left(); x <= second.right(); ++x)
    if (QColor(shot.pixel(x, second.center().y())) == list_->RelevanceColor()) ++bar;
  EXPECT_EQ(bar, inner * 20 / 100);
}

TEST_F(ResultsTest, PageDownGoesToTheLastRowOfThePageThenAPageFurther) {
  Start(200);
  list_->setFocus();
  // Whole rows only; the division drops a partly visible last row.
  const int per = list_->viewport()->height() / list_->sizeHintForRow(0);
  ASSERT_GT(per, 3);
  list_->setCurrentIndex(list_->model().index(0, 0));
  QTest::keyClick(list_.get(), Qt::Key_PageDown);
  EXPECT_EQ(list_->currentIndex().row(), per - 1);
  QTest::keyClick(list_.get(), Qt::Key_PageDown);
  // The second page overlaps the first by one row: with 10 rows to a page the focus goes from 0 to
  // 9 and then to 18.
  EXPECT_EQ(list_->currentIndex().row(), 2 * per - 2);
  EXPECT_EQ(search_->current_row(), 2 * per - 2);
  QTest::keyClick(list_.get(), Qt::Key_PageUp);
  // Read after the key, because the expected row is the top one of the view as it stands then.
  const int top = list_->indexAt(QPoint(1, 1)).row();
  EXPECT_EQ(list_->currentIndex().row(), top);
  QTest::keyClick(list_.get(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(list_.get(), Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{top, top + 1, top + 2}));
  list_->setCurrentIndex(list_->model().index(199, 0));
  QTest::keyClick(list_.get(), Qt::Key_PageDown);
  EXPECT_EQ(list_->currentIndex().row(), 199);
}

TEST_F(ResultsTest, DraggingAHeaderReordersTheColumnsAndResizingStoresTheWidth) {
  Start(3);
  // Once moved, the list's own columns take the new order, so logical and visual positions agree
  // again and column 2 is Name in both. The sort mark moves along with relevance, from column 2 to
  // column 1.
  list_->header()->moveSection(0, 2);  // Name after Relevance
  QCoreApplication::processEvents();
  ASSERT_EQ(list_->Columns().Count(), 6);
  EXPECT_EQ(list_->Columns().Item(0).ColumnType, scFolder);
  EXPECT_EQ(list_->Columns().Item(1).ColumnType, scRelevanceBar);
  EXPECT_EQ(list_->Columns().Item(2).ColumnType, scFilename);
  EXPECT_EQ(list_->header()->visualIndex(2), 2);
  EXPECT_EQ(Cell(0, 2), "m1.txt");
  EXPECT_EQ(list_->header()->sortIndicatorSection(), 1);  // the relevance sort follows its column
  list_->header()->resizeSection(2, 222);
  EXPECT_EQ(list_->Columns().Item(2).Width, 222);
  int copies = 0;
  list_->OnCopyToClipboard = [&](TKELMSearchResults&) { ++copies; };
  QTest::keyClick(list_.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copies, 1);
}

TEST_F(ResultsTest, TheHeaderMenuAndTheColumnDialogChangeTheColumns) {
  Start(3);
  list_->ApplyHeaderChoice(scFolder);  // shown: removed
  QMenu menu;
  list_->BuildHeaderMenu(menu);
  QStringList entries;
  for (QAction* a : menu.actions()) entries << (a->isSeparator() ? "-" : a->text() + (a->isChecked() ? "*" : ""));
  // Shown columns come first, checked and in list order. In Folder, removed just above, follows
  // unchecked, so it can be chosen again.
  EXPECT_EQ(entries, (QStringList{"Name*", "Relevance*", "Size*", "Type*", "Last Modified*", "In Folder", "-", "More..."}));
  TFrmColumns dialog;
  list_->FillColumnDialog(dialog);
  EXPECT_EQ(dialog.Count(), 15);
  EXPECT_EQ(dialog.GetColumnType(0), scFilename);
  dialog.SelectEntry(0);
  dialog.cmdHideClick();
  list_->ApplyColumnDialog(dialog, kColumnsOK);
  EXPECT_EQ(list_->Columns().Count(), 4);
  EXPECT_EQ(list_->Columns().Item(0).ColumnType, scRelevanceBar);
  // The dialog object still holds its changed entries; the result code alone decides whether they
  // are applied.
  list_->ApplyColumnDialog(dialog, kColumnsCancel);
  EXPECT_EQ(list_->Columns().Count(), 4);
  list_->ApplyColumnDialog(dialog, kColumnsDefault);
  EXPECT_EQ(list_->Columns().Count(), 6);
  EXPECT_EQ(list_->RowCount(), 3);
  // The folder is shown without its drive and with forward slashes: C:\mail\box reads as
  // /mail/box.
  EXPECT_EQ(Cell(0, 1), "/mail/box");
  // The search names and offers the columns.
  search_->on_get_column_name = [](TKELMSearch&, int type, std::string& caption) {
    if (type == scFilename) caption = "Subject";
  };
  // Type is the scFormat column, so disabling it leaves five of the six defaults. The dialog loses
  // both disabled types, 15 - 2 = 13.
  search_->on_enable_column = [](TKELMSearch&, int type, const std::string&, bool& enabled) {
    enabled = type != scPath && type != scFormat;
  };
  list_->DefaultColumns();
  ASSERT_EQ(list_->Columns().Count(), 5);
  EXPECT_EQ(list_->Columns().Item(0).Caption, "Subject");
  TFrmColumns second;
  list_->FillColumnDialog(second);
  EXPECT_EQ(second.Count(), 13);
}

}  // namespace
}  // namespace kelm
