/*
 * Checks the selection writers and the clipboard object over two fixed display lines. The first
 * tests compare the written bytes exactly, colour codes and trailing NUL included. The later ones
 * read the object's formats over a stub document, which also covers the clamping and the change of
 * line ends.
 */
#include "app/windows/doc_view_clipboard.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include "app/windows/stub_document_test.h"

namespace kelm {
namespace {

// Engine display lines: byte 2, the prefix bytes 16 and 1, a hit between 6
// and 2. Line text "\x10\x01Hello world end": "Hello" at columns 2..6,
// "world" 8..12, 17 columns in all.
const std::vector<std::string> kLines = {"\x02\x10\x01Hello \x06world\x02 end",
                                         "\x02\x10\x01second \\{x}"};

// The line source gives empty text past the two lines, so a walk that runs too far shows up as
// wrong output rather than a bad index.
std::string Render(TSelectionWriter writer, TDocViewPosition start, TDocViewPosition end) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  WriteSelection(
      buffer, writer,
      [](int32_t n) { return n < 2 ? kLines[static_cast<size_t>(n)] : std::string(); }, start, end);
  return bytes.toStdString();
}

TEST(DocViewSelection, PlainAndRichCases) {
  using W = TSelectionWriter;
  struct Case {
    const char* what;
    W writer;
    TDocViewPosition start, end;
    // A value ending in a NUL needs the explicit length, 30 or 31, since a plain literal would
    // stop before it. Both such cases end at the full column count of their last line, 17 and 13.
    std::string want;
  } cases[] = {
      {"one word, plain", W::PlainText, {0, 2}, {0, 7}, "Hello"},
      {"one word, rich", W::RichText, {0, 2}, {0, 7}, "Hello"},
      {"hit inside, rich",
       W::RichText,
       {0, 2},
       {0, 16},
       "Hello \\cf1\\highlight2 world\\cf0\\highlight0  en"},
      {"hit inside, plain", W::PlainText, {0, 2}, {0, 16}, "Hello world en"},
      {"starts inside a hit",
       W::RichText,
       {0, 10},
       {0, 17},
       std::string("rld\\cf0\\highlight0  end\\par\r\n\0", 30)},
      {"two whole lines",
       W::PlainText,
       {0, 0},
       {1, 13},
       std::string("Hello world end\r\nsecond \\{x}\r\n\0", 31)},
      {"escapes, rich", W::RichText, {1, 9}, {1, 12}, "\\\\\\{x"},
      {"end inside line 2", W::PlainText, {0, 14}, {1, 8}, "end\r\nsecond"},
      {"hit end at the selection end",
       W::RichText,
       {0, 8},
       {0, 13},
       "\\cf1\\highlight2 world\\cf0\\highlight0 "},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.writer, c.start, c.end), c.want) << c.what;
}

TEST(DocViewSelection, RichTextGolden) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  WriteRichText(
      buffer, [](int32_t n) { return kLines[static_cast<size_t>(n)]; }, {0, 2}, {0, 13}, "Arial",
      10, Qt::black, QColor(255, 255, 0));
  EXPECT_EQ(bytes.toStdString(),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang3081{\\fonttbl{\\f0\\fnil Arial;}}\r\n"
            "{\\colortbl ;\\red0\\green0\\blue0;\\red255\\green255\\blue0;}\r\n"
            "\\viewkind4\\uc1\\pard\\f0\\fs20 Hello \\cf1\\highlight2 world\\cf0\\highlight0 "
            "\\f1\\fs20\\par\r\n}");
}

TEST(DocViewClipboard, OffersRichTextThenTextAndRendersTheDocument) {
  auto doc = std::make_shared<test::StubDocument>();
  doc->lines = kLines;
  QFont font("Courier", 12);
  // The end comes before the start in this constructor: columns 2 up to, but not including, 7 are
  // "Hello".
  KELMDocView::TDocViewClipboard object(doc, font, Qt::yellow, Qt::black, {0, 7}, {0, 2});
  ASSERT_EQ(object.formats_list().Count(), 2);
  EXPECT_EQ(object.formats_list().Items(0).format, kFormatRichText);
  EXPECT_EQ(object.formats_list().Items(1).format, kFormatText);
  EXPECT_EQ(object.text(), QString("Hello"));
  const QByteArray rtf = object.data("text/rtf");
  EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.constData();
  // Twelve points become \fs24, and the closing \f1 follows directly because column 7 is short of
  // the line's end.
  EXPECT_TRUE(rtf.contains("\\fs24 Hello\\f1")) << rtf.constData();
  // One render for each format read above; building the object renders nothing.
  EXPECT_EQ(object.render_count(), 2);
}

TEST(DocViewClipboard, ASelectionPastTheDocumentEndsAtItsLastLine) {
  auto doc = std::make_shared<test::StubDocument>();
  doc->lines = kLines;
  KELMDocView::TDocViewClipboard object(doc, QFont(), Qt::yellow, Qt::black, {2000000000, 5},
                                        {-3, 0});
  EXPECT_EQ(object.text(), QString("Hello world end\nsecond \\{x}\n"));
}

}  // namespace
}  // namespace kelm
