// The document view: painting of hit runs and selections, columns of the
// in-band bytes, selection by mouse and keys, find, wheel, and the binding
// to a search over the stand-in engine.
#include "app/views/kelm_doc_view.h"
#include "app/views/xp_image_list.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QScrollBar>
#include <random>
#include <QTest>
#include <QWheelEvent>

#include "app/components/kelm_document.h"
#include "app/test_support/fake_engine.h"
#include "app/test_support/test_helpers.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// The size is set in pixels, so glyph widths do not follow the screen's resolution. The family is
// monospaced because the tests measure one letter and multiply, as in 8 * w_.
QFont TestFont() {
  QFont f("DejaVu Sans Mono");
  f.setPixelSize(14);
  return f;
}

// Holds a shown view of fixed size with the gutter hidden, so that a test works on text positions
// alone. Tests that need the gutter turn it on themselves.
class DocViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.setFont(TestFont());
    view_.SetGutterVisible(false);
    view_.resize(400, 200);
    view_.show();
    // Measured after setFont; taken earlier it would be the letter width of the default font.
    w_ = view_.fontMetrics().horizontalAdvance('a');
  }
  // Grabs the viewport and not the whole widget, so pixel positions in the picture match ColumnX,
  // TextOrigin and the mouse positions.
  QImage Shot() { return view_.viewport()->grab().toImage(); }
  // The colour at x of a line, in its top pixel row (above the glyphs).
  QColor At(const QImage& shot, int x, int line = 0) { return QColor(shot.pixel(x, line * view_.LineHeight())); }
  TCustomDocView view_;
  int w_ = 0;
};

// Byte 2 is markup and drops out, while 16 and 1 keep a column each without width. The line text
// thus has 7 columns for 5 letters, and the extents run 0, 0, w, 2w up to 5w: entry i is the right
// edge of column i.
TEST_F(DocViewTest, PrefixBytesTakeColumnsButNoWidthAndASelectionFromColumnZeroCoversTheText) {
  // The length is passed because these lines are byte strings that may hold control bytes; here it
  // is 3 prefix bytes plus 5 letters.
  view_.SetLines({std::string("\x02\x10\x01Hello", 8)});
  const std::vector<int> cum = view_.CharacterExtents(0);
  ASSERT_EQ(cum.size(), 7u);
  EXPECT_EQ(cum[0], 0);
  EXPECT_EQ(cum[1], 0);
  EXPECT_EQ(cum[2], w_);
  EXPECT_EQ(cum[6], view_.fontMetrics().horizontalAdvance("Hello"));
  view_.SetSelection({0, 0}, {0, 7});
  const QImage shot = Shot();
  const QColor sel = view_.palette().color(QPalette::Highlight);
  const int x0 = view_.TextOrigin();
  // ColumnX lies one pixel left of the boundary between two cells, so the tests add 1 to get the
  // first pixel of a column. For column 7, one past the last letter, that is the origin plus five
  // letters.
  const int right = view_.ColumnX(0, 7) + 1;
  EXPECT_EQ(right - x0, view_.fontMetrics().horizontalAdvance("Hello"));
  EXPECT_EQ(At(shot, x0 + 1), sel);
  EXPECT_EQ(At(shot, right - 1), sel);
  EXPECT_NE(At(shot, right + 1), sel);
  EXPECT_EQ(view_.SelectedText(), "Hello");
}

TEST_F(DocViewTest, AFontChangeLaysOutTheGutterAndLinesAgain) {
  view_.SetGutterVisible(true);
  std::vector<std::string> lines(20, "some text");
  view_.SetLines(lines);
  // Taken before the font grows, as the reference for the comparisons below. The widget keeps its
  // size, so the new layout has to come from the font change itself.
  const int gutter = view_.GutterWidth(), line = view_.LineHeight(), origin = view_.TextOrigin();
  QFont big = TestFont();
  big.setPixelSize(28);
  view_.setFont(big);  // no resize follows
  EXPECT_GT(view_.GutterWidth(), gutter);
  EXPECT_GT(view_.LineHeight(), line);
  EXPECT_EQ(view_.TextOrigin(), view_.GutterWidth() + 4);
  EXPECT_GT(view_.TextOrigin(), origin);
  // The bar counts pixels, not lines, so its single step must follow the line height.
  EXPECT_EQ(view_.verticalScrollBar()->singleStep(), view_.LineHeight());
}

TEST_F(DocViewTest, ShowingALineKeepsAsMuchTextInViewAsFits) {
  const struct {
    int lines;
    int line;
    int top;  // -1: the last page
  } kCases[] = {{3, 2, 0}, {200, 50, 50}, {200, 199, -1}, {200, -4, 0}};
  for (const auto& c : kCases) {
    view_.SetLines(std::vector<std::string>(static_cast<size_t>(c.lines), "x"));
    view_.ScrollToShowLine(c.line);
    // The last page depends on the font height and the viewport, so it is worked out here and not
    // written in the table.
    const int want = c.top < 0 ? c.lines - view_.VisibleLines() : c.top;
    EXPECT_EQ(view_.TopLine(), want) << c.lines << " " << c.line;
  }
}

// Ctrl+End, the scroll bar's end and a scroll to the last line leave the last
// page filling the view: nothing scrolls past the end of the text.
TEST_F(DocViewTest, TheViewNeverScrollsPastTheEnd) {
  view_.SetLines(std::vector<std::string>(100, "x"));
  const int last_page = 100 - view_.VisibleLines();
  // Keys are sent to the view itself, mouse and wheel events to its viewport, which is where Qt
  // delivers them for a scroll area.
  QTest::keyClick(&view_, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view_.TopLine(), last_page);
  view_.verticalScrollBar()->setValue(view_.verticalScrollBar()->maximum());
  EXPECT_EQ(view_.TopLine(), last_page);
  view_.ScrollToLine(99);
  EXPECT_EQ(view_.TopLine(), last_page);
}

TEST_F(DocViewTest, AHitRunAcrossTheSelectionStartIsDrawnInTwoCells) {
  // Line text "\x10\x01abcdefgh"; the hit covers cdef, the selection starts at e.
  view_.SetLines({std::string("\x02\x10\x01" "ab\x06" "cdef\x02gh", 13)});
  // The two prefix bytes hold columns 0 and 1, so a is 2, c is 4 and e is 6. The end is exclusive:
  // 10 is one past h. The hit covers 4 to 7 and the selection 6 to 9, and where they overlap the
  // selection colour must win.
  view_.SetSelection({0, 6}, {0, 10});
  const QImage shot = Shot();
  // When this environment variable holds a path, the picture is also saved there for viewing;
  // otherwise nothing is written.
  if (getenv("KELM_SHOT")) shot.save(getenv("KELM_SHOT"));
  const QColor sel = view_.palette().color(QPalette::Highlight);
  const QColor base = view_.palette().color(QPalette::Base);
  const int x0 = view_.TextOrigin();
  // The middle of the character at a column of the line text.
  auto edge = [&](int c) { return At(shot, (view_.ColumnX(0, c + 2) + view_.ColumnX(0, c + 3)) / 2 + 1); };
  // The argument counts visible letters from 0, and the + 2 inside the lambda steps over the
  // prefix columns. edge(4) samples halfway between columns 6 and 7, the middle of e.
  EXPECT_EQ(edge(0), base);
  EXPECT_EQ(edge(2), view_.HighlightColor());
  EXPECT_EQ(edge(3), view_.HighlightColor());
  EXPECT_EQ(edge(4), sel);
  EXPECT_EQ(edge(5), sel);
  EXPECT_EQ(edge(6), sel);
  EXPECT_EQ(edge(7), sel);
  EXPECT_EQ(At(shot, view_.ColumnX(0, 10) + 3), base);
  EXPECT_EQ(view_.SelectedText(), "efgh");
  // Eight letters, a to h, give the lower bound; the prefix columns and the hit bytes add no
  // width.
  EXPECT_GE(view_.WidestRight(), x0 + 8 * w_);
}

TEST_F(DocViewTest, AMouseSelectionOfAWordAfterAnAttributeBytePaintsExactlyItsLetters) {
  view_.SetLines({std::string("\x02\x10\x01make \x03" "bold now", 16)});
  view_.setFocus();
  // Line text "\x10\x01make bold now": bold at columns 7..10.
  const int y = view_.LineHeight() / 2;
  // Presses on the first pixel of b. The drag ends on the first pixel after d, which is column 11,
  // so the half-open range 7 to 11 holds exactly four letters.
  QTest::mousePress(view_.viewport(), Qt::LeftButton, {}, QPoint(view_.ColumnX(0, 7) + 1, y));
  // Built by hand so that the move reports the left button as held, which makes it a drag and not
  // a hover.
  QMouseEvent move(QEvent::MouseMove, QPointF(view_.ColumnX(0, 11) + 1, y + 1), QPointF(), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_.viewport(), &move);
  QTest::mouseRelease(view_.viewport(), Qt::LeftButton, {}, QPoint(view_.ColumnX(0, 11) + 1, y + 1));
  EXPECT_EQ(view_.SelectedText(), "bold");
  const QImage shot = Shot();
  const QColor sel = view_.palette().color(QPalette::Highlight);
  const int from = view_.ColumnX(0, 7) + 1, to = view_.ColumnX(0, 11) + 1;
  // Byte 3 in front of the word has neither column nor width, so the painted span must equal the
  // four letters alone.
  EXPECT_EQ(to - from, view_.fontMetrics().horizontalAdvance("bold"));
  EXPECT_NE(At(shot, from - 1), sel);
  EXPECT_EQ(At(shot, from + 1), sel);
  EXPECT_EQ(At(shot, to - 1), sel);
  EXPECT_NE(At(shot, to + 1), sel);
}

TEST_F(DocViewTest, ADoubleClickSelectsTheWordBetweenDelimitersAndNothingOnTheFirstWord) {
  view_.SetLines({"first second.third"});
  const int y = view_.LineHeight() / 2;
  // Adding 2 lands one pixel inside the letter. No delimiter stands before this word, so only the
  // caret moves, to column 2.
  QTest::mouseDClick(view_.viewport(), Qt::LeftButton, {}, QPoint(view_.ColumnX(0, 2) + 2, y));
  EXPECT_FALSE(view_.HasSelection());
  EXPECT_EQ(view_.Caret().column, 2);
  // Column 8 is the c of second. The space at column 5 and the full stop at 12 bound the word,
  // which gives columns 6 to 11.
  QTest::mouseDClick(view_.viewport(), Qt::LeftButton, {}, QPoint(view_.ColumnX(0, 8) + 2, y));
  EXPECT_EQ(view_.SelectedText(), "second");
}

TEST_F(DocViewTest, SelectAllAndCopiedText) {
  // With no lines there is nothing to span, so anchor and end stay equal and HasSelection is
  // false.
  view_.SelectAll();
  EXPECT_FALSE(view_.HasSelection());
  view_.SetLines({std::string("\x02\x10\x01one", 6), "two", std::string("thr\x06" "ee\x02", 7)});
  view_.SelectAll();
  EXPECT_EQ(view_.Anchor(), (TDocPoint{0, 0}));
  EXPECT_EQ(view_.End(), (TDocPoint{2, 5}));
  // The selection starts at column 0 and so covers bytes 16 and 1, but they are not printable and
  // are left out of the copy. The hit bytes are no part of the line text at all.
  EXPECT_EQ(view_.SelectedBytes(), "one\r\ntwo\r\nthree");
  view_.setFocus();
  QTest::keyClick(&view_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "one\r\ntwo\r\nthree");
  view_.SetSelection({2, 3}, {0, 3});
  EXPECT_EQ(view_.SelectedBytes(), "ne\r\ntwo\r\nthr");
}

TEST_F(DocViewTest, FindForwardAndBackward) {
  view_.SetLines({"the cat sat", "a Cat and a cathedral", "concat cat"});
  struct Case {
    TDocPoint from;
    bool forward;
    int options;
    bool found;
    TDocPoint start;
  } kCases[] = {
      {{0, 0}, true, 0, true, {0, 4}},
      {{0, 5}, true, 0, true, {1, 2}},
      {{0, 5}, true, kFindMatchCase, true, {1, 12}},
      {{1, 3}, true, kFindWholeWord, true, {2, 7}},
      {{2, 7}, false, 0, true, {2, 3}},
      {{2, 3}, false, kFindWholeWord, true, {1, 2}},
      {{0, 4}, false, 0, false, {0, 0}},
      {{0, 0}, false, 0, false, {0, 0}},
      {{2, 10}, true, 0, false, {0, 0}},
  };
  for (const Case& c : kCases) {
    // Drops the match left by the previous row, so that HasSelection can tell a failed search. The
    // caret is set afterwards because the search starts from it.
    view_.SetSelection({0, 0}, {0, 0});
    view_.SetCaret(c.from);
    const bool found = view_.FindText("cat", c.forward, c.options);
    EXPECT_EQ(found, c.found) << c.from.line << "," << c.from.column << " " << c.forward << " " << c.options;
    if (found) {
      EXPECT_EQ(view_.Anchor(), c.start);
      EXPECT_EQ(view_.End(), (TDocPoint{c.start.line, c.start.column + 3}));
      // The caret ends on the side the search is heading for, so that repeating the call moves on
      // to another match.
      EXPECT_EQ(view_.Caret(), c.forward ? view_.End() : view_.Anchor());
    } else {
      EXPECT_EQ(view_.Caret(), c.from);
      EXPECT_FALSE(view_.HasSelection());
    }
  }
}

TEST_F(DocViewTest, WheelStepsOfHalfANotchScrollNothingAndWholeNotchesALine) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) lines.push_back("line " + std::to_string(i));
  view_.SetLines(lines);
  view_.Refresh(kRefreshAll);
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(10, 10), view_.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_.viewport(), &e);
  };
  wheel(-60);
  EXPECT_EQ(view_.TopLine(), 0);
  wheel(-120);
  EXPECT_EQ(view_.TopLine(), 1);
  wheel(-240);
  EXPECT_EQ(view_.TopLine(), 3);
  wheel(60);
  EXPECT_EQ(view_.TopLine(), 3);
  wheel(120);
  EXPECT_EQ(view_.TopLine(), 2);
  view_.setFocus();
  view_.SetCaret({2, 0});
  view_.SetSelection({2, 0}, {2, 0});
  QTest::keyClick(&view_, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&view_, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(view_.SelectedBytes(), "line 2\r\nline 3");
  QTest::keyClick(&view_, Qt::Key_Right);
  EXPECT_EQ(view_.Caret(), (TDocPoint{4, 0}));
  EXPECT_FALSE(view_.HasSelection());
  QTest::keyClick(&view_, Qt::Key_Left);
  EXPECT_EQ(view_.Caret(), (TDocPoint{3, 6}));
}

TEST_F(DocViewTest, LinesOfArbitraryBytesPaintSelectFindAndCopyWithoutHarm) {
  // A fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> lines;
  for (int n = 0; n < 40; ++n) {
    // Lengths run from 0 to 255 and bytes over the full range, so empty lines, zero bytes, line
    // feeds and markup can all turn up.
    std::string line(static_cast<size_t>(random() % 256), '\0');
    for (char& c : line) c = static_cast<char>(random() % 256);
    lines.push_back(line);
  }
  lines.push_back(std::string("\x06\x06\x06\x02\x02", 5));  // markup only
  lines.push_back(std::string("\xB0", 1));                   // a lead byte alone
  // The same bytes fall into characters differently per code page: windows-1252 has one byte per
  // character, while the other two mix one and two.
  for (const char* page : {"windows-1252", "windows-949", "Shift_JIS"}) {
    view_.SetCodePage(page);
    view_.SetLines(lines);
    view_.SelectAll();
    (void)Shot();
    const std::string copied = view_.SelectedBytes();
    for (char c : copied) EXPECT_TRUE(IsPrintableByte(static_cast<uint8_t>(c)));
    for (int line = 0; line < view_.LineCount(); ++line) {
      // The bar value is in pixels and turns a line's place in the text into one in the viewport.
      // For lines scrolled out of view the result lies outside the viewport, and the right line
      // must still come back. An x far to the right must not give a column beyond the line's end.
      const TDocPoint p =
          view_.PointFromPixel(10000, line * view_.LineHeight() - view_.verticalScrollBar()->value() + 1);
      EXPECT_EQ(p.line, line);
      std::string text;
      view_.GetLineText(line, false, text);
      EXPECT_LE(p.column, static_cast<int>(text.size()));
    }
    view_.SetCaret({0, 0});
    // The results of both searches are ignored; they only have to get through the bytes. The first
    // looks for half a character, the second runs backwards with both options set.
    view_.FindText(std::string("\xB0", 1), true, 0);
    view_.FindText("zz", false, kFindWholeWord | kFindMatchCase);
    view_.setFocus();
    for (int k : {Qt::Key_End, Qt::Key_Right, Qt::Key_Left, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_Up})
      QTest::keyClick(&view_, static_cast<Qt::Key>(k), Qt::ShiftModifier);
  }
}

TEST_F(DocViewTest, TheGutterShowsPaddedLineNumbersAndTheImagesItsHandlerPicks) {
  view_.SetGutterVisible(true);
  view_.SetLines({"one", "two", "three"});
  const int digits = view_.fontMetrics().horizontalAdvance("0000");
  // Padding reserves four digits even for three lines. The gutter adds 4 pixels to them, and the
  // text starts another 4 pixels further on.
  EXPECT_EQ(view_.GutterWidth(), digits + 4);
  EXPECT_EQ(view_.TextOrigin(), digits + 8);
  TXPImageList images;
  TXPImageListResources res;
  res.Color24 = QImage(32, 16, QImage::Format_RGB888);
  res.Color24.fill(Qt::white);
  // The strip is 32 pixels wide and holds two 16-pixel images, so x 20 is column 4 of the second
  // one, index 1.
  for (int y = 0; y < 16; ++y) res.Color24.setPixel(20, y, qRgb(200, 0, 0));  // image 1 has a red bar
  images.SetImageType(TXPImageListImageType::ilHighColor);
  images.SetResources(res);
  view_.SetGutterImages(&images);
  // The image column adds the 16 pixels of an image and 6 of spacing.
  EXPECT_EQ(view_.GutterWidth(), digits + 4 + 16 + 6);
  EXPECT_GE(view_.LineHeight(), 16);
  view_.OnGetGutterImage = [](int line, int& image) { image = line == 1 ? 1 : -1; };
  const QImage shot = Shot();
  const int lh = view_.LineHeight();
  EXPECT_EQ(QColor(shot.pixel(1 + 4, lh + 5)), QColor(200, 0, 0));
  EXPECT_NE(QColor(shot.pixel(1 + 4, 5)), QColor(200, 0, 0));
}

TEST(HighlightText, BlackOnLightColoursAndWhiteOnDark) {
  EXPECT_EQ(HighlightTextColor(QColor(255, 255, 0)), QColor(Qt::black));
  EXPECT_EQ(HighlightTextColor(QColor(0, 0, 128)), QColor(Qt::white));
  // Bytes 2, 3, 6 and 11 are removed; 16 and 1 stay because they take a column.
  EXPECT_EQ(StripLineMarkup(std::string("\x02\x10\x01" "a\x03" "b\x06" "c\x02\x0b", 10)), std::string("\x10\x01" "abc", 5));
}

// ---- Bound to a search ---------------------------------------------------------------

class BoundViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script and call log are shared by the tests, so they are cleared both before and after
    // each one.
    fake::Reset();
    std::vector<int32_t> all;
    for (int i = 1; i <= 4; ++i) {
      fake::Document d;
      d.number = i;
      d.location = "C:\\mail\\" + std::to_string(i) + ".txt";
      d.title = "Message " + std::to_string(i);
      for (int n = 1; n <= 80; ++n) {
        std::string line = std::string("\x02\x10\x01", 3) + "line " + std::to_string(n);
        if (n == 3 || n == 5 || n == 60) line += " \x06" "budget\x02";
        d.lines.push_back(line);
      }
      fake::GetScript().documents.push_back(d);
      all.push_back(i);
    }
    fake::GetScript().finds["budget"] = all;
    search_ = std::make_unique<TKELMSearch>();
    // An existing folder: the document reads its language there.
    search_->SetIndex(test::MakeTempDir("idx"));
    search_->SetQueryText("budget");
    view_ = std::make_unique<TKELMDocView>();
    view_->setFont(TestFont());
    view_->resize(400, 200);
    view_->show();
    // The search is bound but left inactive, so a test can still change the script before it calls
    // SetActive.
    view_->SetSearch(search_.get());
  }
  void TearDown() override {
    // The view goes before the search it is bound to; the opposite order has a test of its own.
    view_.reset();
    search_.reset();
    fake::Reset();
  }
  // Loading may finish after SetActive returns, so the content is waited for and not read at once.
  bool Shown() {
    return test::WaitFor([&] { return view_->HasContent(); });
  }
  std::unique_ptr<TKELMSearch> search_;
  std::unique_ptr<TKELMDocView> view_;
};

TEST_F(BoundViewTest, ThreeRowChangesWithinTheDelayLoadOnlyTheLastDocument) {
  search_->SetActive(true);
  ASSERT_TRUE(Shown());
  // Removes the load of the first document, so the log below holds only what the row changes
  // cause.
  fake::ClearLog();
  search_->SetCurrentDocument(1);
  search_->SetCurrentDocument(2);
  search_->SetCurrentDocument(3);
  // Both conditions are needed: HasContent alone could still be true for the document shown
  // before.
  ASSERT_TRUE(test::WaitFor([&] { return !fake::Calls("Open_Document").empty() && view_->HasContent(); }));
  // Leaves time for a surplus load to show up in the log before it is compared. Rows count from 0,
  // so row 3 is document 4.
  QTest::qWait(300);
  EXPECT_EQ(fake::Calls("Open_Document"), (std::vector<std::string>{"[1] Open_Document 4 1"}));
  EXPECT_EQ(view_->CurrentDocument()->GetDocumentNumber(), 4);
  EXPECT_EQ(view_->LineCount(), 80);
  EXPECT_EQ(view_->TopLine(), 2);  // the first hit, line 3
}

TEST_F(BoundViewTest, NextHitSkipsTheHitsInViewAndStopsAfterTheLast) {
  search_->SetActive(true);
  ASSERT_TRUE(Shown());
  ASSERT_EQ(view_->TopLine(), 2);
  ASSERT_GT(view_->VisibleLines(), 3);  // lines 3 and 5 both in view
  EXPECT_TRUE(view_->CanGoToHit(1));
  view_->GoToNextHit(true);
  EXPECT_EQ(view_->TopLine(), 59);
  EXPECT_FALSE(view_->CanGoToHit(1));
  view_->GoToNextHit(true);
  EXPECT_EQ(view_->TopLine(), 59);
  EXPECT_TRUE(view_->CanGoToHit(0));
  view_->GoToPreviousHit(true);
  EXPECT_EQ(view_->TopLine(), 4);
  view_->ScrollToLine(10);
  view_->GoToNextHit(false);
  EXPECT_EQ(view_->TopLine(), 59);
  EXPECT_EQ(view_->SelectedText(), "");
}

TEST_F(BoundViewTest, TheDocumentsLanguageChoosesTheCodePageAndAnUnknownOneKeepsThePrevious) {
  fake::GetScript().language = 2;
  fake::GetScript().documents[0].lines[0] = std::string("\x02\x10\x01\xB0\xA1\xB3\xAA", 7);  // two Hangul syllables
  search_->SetActive(true);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(view_->Charset(), 129);
  EXPECT_STREQ(view_->CodePage(), "windows-949");
  // Two prefix columns and four bytes make 6 columns. The syllables start at columns 2 and 4, so
  // Right from 2 must land on 4.
  view_->SetSelection({0, 0}, {0, 6});
  EXPECT_EQ(view_->SelectedText(), QString::fromUtf8("\xEA\xB0\x80\xEB\x82\x98"));
  // A two-byte character is one step of the caret and never split.
  view_->SetCaret({0, 2});
  view_->setFocus();
  QTest::keyClick(view_.get(), Qt::Key_Right);
  EXPECT_EQ(view_->Caret().column, 4);
  fake::GetScript().language = 9;
  // The search is closed and opened again so that the changed language is read; as it is unknown,
  // charset 129 stays.
  search_->SetActive(false);
  EXPECT_FALSE(view_->HasContent());
  search_->SetActive(true);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(view_->Charset(), 129);
}

TEST_F(BoundViewTest, AnnotationsShowAsIconsThatShiftTheTextAndAnswerClicks) {
  fake::Annotation note;
  note.line = 2;
  note.column = 5;
  note.kind = 0;
  note.note = "<b>check</b> the figures";
  fake::GetScript().documents[0].annotations.push_back(note);
  view_->SetShowAnnotations(true);
  view_->SetScrollToFirstHit(false);
  search_->SetActive(true);
  ASSERT_TRUE(Shown());
  const std::vector<TDocAnnotation> on_line = view_->GetLineAnnotations(1);
  ASSERT_EQ(on_line.size(), 1u);
  EXPECT_EQ(on_line[0].column, 5);
  EXPECT_EQ(view_->GetAnnotationText(on_line[0].index), "<b>check</b> the figures");
  const std::vector<int> plain = view_->CharacterExtents(0), shifted = view_->CharacterExtents(1);
  EXPECT_EQ(shifted[4], plain[4]);
  EXPECT_EQ(shifted[5], plain[5] + 18);
  EXPECT_EQ(view_->LineHeight(), std::max(16, view_->fontMetrics().height()));
  std::vector<int> clicked;
  view_->OnAnnotationClick = [&](int, int, int index) { clicked.push_back(index); };
  view_->Refresh(kRefreshAll);
  // The left edge of column 5 comes before the added room, so the icon starts there. Eight pixels
  // further right and down is a point within it.
  const int x = view_->ColumnX(1, 5) + 1 + 8, y = view_->LineHeight() + 8;
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(x, y));
  EXPECT_EQ(clicked, (std::vector<int>{on_line[0].index}));
  // The icon is painted where the text makes room for it.
  const QImage shot = view_->viewport()->grab().toImage();
  EXPECT_NE(QColor(shot.pixel(x, y)), view_->palette().color(QPalette::Base));
  // Hovering shows the tip below the icon with its text as written.
  QMouseEvent hover(QEvent::MouseMove, QPointF(x, y), QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view_->viewport(), &hover);
  ASSERT_TRUE(view_->Tip().shown);
  EXPECT_EQ(view_->Tip().text, "<b>check</b> the figures");
  const int ix = view_->ColumnX(1, 5) + 1, iy = view_->LineHeight();
  EXPECT_EQ(view_->Tip().box.top(), iy + 32);
  // The box starts 16 pixels left of the icon, but no closer to the gutter than 3 pixels.
  EXPECT_EQ(view_->Tip().box.left(), std::max(view_->GutterWidth() + 3, ix - 16));
  EXPECT_TRUE(view_->Tip().pointer);
  EXPECT_EQ(view_->Tip().polygon.size(), 7);
  QMouseEvent away(QEvent::MouseMove, QPointF(300, 150), QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view_->viewport(), &away);
  EXPECT_FALSE(view_->Tip().shown);
}

TEST_F(DocViewTest, ATipNearTheEdgesMovesInsideTheViewAndAvoidsItsIcon) {
  view_.resize(300, 200);
  view_.SetLines({"x"});
  // Supplies the tip text directly, so the placement can be tested without a search or an
  // annotation.
  struct Probe : TCustomDocView {
    std::string GetAnnotationText(int) const override { return text; }
    std::string text;
  };
  Probe probe;
  probe.setFont(TestFont());
  probe.SetGutterVisible(false);
  probe.resize(300, 200);
  probe.show();
  probe.text = "a fairly long annotation text here";
  const int cw = probe.viewport()->width(), ch = probe.viewport()->height();
  const QSize size = probe.fontMetrics().size(0, QString::fromStdString(probe.text)) + QSize(4, 2);
  probe.ShowAnnotationTip(0, cw - 20, 10);  // at the right edge: moved left
  // The box keeps 10 pixels free on the right and gives up that rule only when its left edge would
  // fall below 10.
  EXPECT_EQ(probe.Tip().box.left(), std::max(10, cw - size.width() - 10));
  EXPECT_EQ(probe.Tip().box.top(), 42);
  probe.ShowAnnotationTip(0, 40, ch - 20);  // at the bottom: above the icon
  // Below the icon the box would start at ch + 12, outside the viewport, so it goes above with 16
  // pixels between, and never higher than 0.
  EXPECT_EQ(probe.Tip().box.top(), std::max(0, ch - 20 - size.height() - 16));
  EXPECT_FALSE(probe.Tip().box.intersects(QRect(40 - 16, ch - 20 - 16, 32, 32)));
  EXPECT_TRUE(probe.Tip().pointer);
  std::string eleven;
  // Builds twelve lines, each closed by a line feed. The tip keeps nine feeds, which leaves room
  // for ten lines.
  for (int i = 0; i < 12; ++i) eleven += "line\n";
  probe.text = eleven;
  probe.ShowAnnotationTip(0, 10, 10);
  EXPECT_EQ(probe.Tip().text.count('\n'), 9);  // cut after the tenth line feed
}

TEST_F(BoundViewTest, ASearchThatGoesFirstIsForgotten) {
  search_->SetActive(true);
  ASSERT_TRUE(Shown());
  // The view must let go of the search when it is destroyed. The later SetDocument and the view's
  // own destruction then run without one.
  search_.reset();
  EXPECT_EQ(view_->Search(), nullptr);
  EXPECT_FALSE(view_->HasContent());
  view_->SetDocument(-1);
  view_.reset();
}

TEST_F(BoundViewTest, AViewWaitsForALoadThatRunsElsewhere) {
  search_->SetActive(true);
  ASSERT_TRUE(Shown());
  search_->engine().AddBusy(1);
  search_->SetCurrentDocument(2);
  // The engine counts as busy, so this request has to wait and document 1 stays on show. Lowering
  // the count and then calling DocumentLoaded lets it through, and document 3, row 2, is there
  // without further waiting.
  view_->SetDocument(-1);
  EXPECT_EQ(view_->CurrentDocument()->GetDocumentNumber(), 1);
  search_->engine().AddBusy(-1);
  search_->engine().DocumentLoaded();
  EXPECT_EQ(view_->CurrentDocument()->GetDocumentNumber(), 3);
  search_->SetActive(false);
  EXPECT_EQ(view_->LineCount(), 0);
}

}  // namespace
}  // namespace kelm
