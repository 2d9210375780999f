/*
 * Draws lines of code-page bytes in a scrolling view with a gutter, annotation icons, tips, a
 * caret and a selection. Lines come from a stored list or, in document mode, from the LineSupplier
 * callback, and both pass through GetLineText. Positions are a line and a byte column in the text
 * without its markup bytes, and CharacterExtents turns those columns into pixels for the caret,
 * the mouse and the icon rectangles. Key and mouse handlers move caret_, anchor_ and end_, clamp
 * them and ask for a repaint, which reads this state afresh. Scroll bar values are in pixels, so
 * whatever changes the line height, the line count or the gutter has to be followed by new ranges
 * and rectangles.
 */
#include "app/views/doc_view.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

#include "app/components/text_routines.h"
#include "app/views/xp_image_list.h"

namespace kelm {

namespace {

constexpr int kAnnotationSize = 16;
// The distance text moves right for an icon: 16 pixels of picture and a gap of 2. CharacterExtents
// and PaintLine must both use it, or clicks and caret drift away from the painted text.
constexpr int kAnnotationStep = kAnnotationSize + 2;
constexpr size_t kMaxIcons = 1024;
constexpr int kAutoScrollMs = 100;

// strchr also finds the terminating zero of its string, so without the test for 0 a zero byte
// would count as a delimiter.
bool IsWordDelimiter(uint8_t b) { return std::strchr("\t\n\r !,./?\\", b) != nullptr && b != 0; }
// Narrower than IsWordDelimiter: tabs and punctuation are not boundaries here, so a whole-word
// search for "cat" passes over "cat," but finds "cat ".
bool IsWholeWordBoundary(uint8_t b) { return b == 8 || b == 10 || b == 13 || b == ' '; }

// Lead bytes of the double-byte code pages.
bool IsLeadByte(const char* code_page, uint8_t b) {
  // The name is compared byte for byte, so the code page must be spelled exactly as here. With any
  // other name the text is treated as one byte per character.
  if (std::strcmp(code_page, "Shift_JIS") == 0) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  if (std::strcmp(code_page, "windows-949") == 0 || std::strcmp(code_page, "GBK") == 0 ||
      std::strcmp(code_page, "Big5") == 0)
    return b >= 0x81 && b <= 0xFE;
  return false;
}

// Folds ASCII letters only; bytes from 128 up pass unchanged, whatever letter they stand for in
// the code page.
uint8_t Upper(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b; }

}  // namespace

// Gives the text that columns count in. "a", 6, "bc", 2, "d" becomes "abcd", so "d" is at column 3
// here although it is byte 5 of the raw line. Copying ends at the first zero byte.
std::string StripLineMarkup(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '\0') break;
    if (!IsMarkupByte(static_cast<uint8_t>(c))) out += c;
  }
  return out;
}

// Bytes 1 and 16 are neither printable nor markup: they keep a column of their own but get no
// width and are not painted or copied.
bool IsPrintableByte(uint8_t b) { return b == 9 || b == 10 || b == 13 || b >= 17; }

// Every value here is below 16, under the range of second bytes in the double-byte code pages
// handled above, so dropping these bytes one at a time cannot split a character.
bool IsMarkupByte(uint8_t b) { return (b >= 2 && b <= 8) || b == 11 || b == 12 || b == 14 || b == 15; }

QColor HighlightTextColor(QColor c) {
  // Weighs the channels by perceived brightness and picks the contrasting text colour. Yellow
  // (255, 255, 0) gives 226.95, above 127.5, so black; pure blue gives 28.05, so white.
  return 0.30 * c.red() + 0.59 * c.green() + 0.11 * c.blue() > 127.5 ? QColor(Qt::black) : QColor(Qt::white);
}

TCustomDocView::TCustomDocView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  viewport()->setCursor(Qt::IBeamCursor);
  // paintEvent fills the whole viewport itself, so a background fill by Qt beforehand would be
  // wasted.
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);  // tips of annotation icons on hover
  // With both bars permanently shown, a new range cannot show or hide a bar and so resize the
  // viewport. That matters because paintEvent updates the ranges.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto_scroll_.setInterval(kAutoScrollMs);
  // The timer repeats the last direction set by mouseMoveEvent for as long as the button is held
  // outside the view and the mouse rests.
  connect(&auto_scroll_, &QTimer::timeout, this, [this] { AutoScroll(auto_scroll_up_); });
  UpdateGutterWidth();
}

// ---- Lines ---------------------------------------------------------------

void TCustomDocView::SetLines(const std::vector<std::string>& lines) {
  lines_ = lines;
  LayoutChanged();
}

int TCustomDocView::LineCount() const { return document_mode_ ? line_count_ : static_cast<int>(lines_.size()); }

void TCustomDocView::SetLineCount(int count) {
  // An unchanged count returns early and keeps scroll position and selection. Outside document
  // mode the count comes from lines_ and this call has no effect.
  if (!document_mode_ || count == line_count_) return;
  // The widest line belongs to the old content. PaintLine measures it again as lines are painted.
  // The new count must be stored before ResetView, which sizes the gutter from it.
  widest_ = 0;
  line_count_ = std::max(0, count);
  ResetView();
  Refresh(kRefreshAll);
}

// The single source of line text for both modes. A line out of range gives an empty string, so
// callers need no check of their own. With raw set the markup bytes stay in, which PaintLine needs
// to find the highlights; everything that works with columns asks for the stripped text.
void TCustomDocView::GetLineText(int line, bool raw, std::string& text) const {
  text.clear();
  if (document_mode_) {
    if (LineSupplier && line >= 0 && line < line_count_) LineSupplier(line, text);
  } else if (line >= 0 && line < static_cast<int>(lines_.size())) {
    text = lines_[static_cast<size_t>(line)];
  }
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  if (!raw) text = StripLineMarkup(text);
}

void TCustomDocView::LayoutChanged() {
  UpdateGutterWidth();
  Refresh(kRefreshAll);
}

void TCustomDocView::SetCodePage(const char* name) {
  code_page_ = name;
  viewport()->update();
}

QString TCustomDocView::Decode(std::string_view bytes) const {
  QStringDecoder decoder(code_page_);
  // An encoding name Qt does not know falls back to Latin-1, so each byte still shows as one
  // character.
  if (!decoder.isValid()) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// ---- Properties ---------------------------------------------------------------

void TCustomDocView::SetHighlightColor(QColor colour) {
  // The early return keeps a text colour given through SetHighlightFontColor. A real change of
  // colour replaces it with the computed contrast, so a caller that wants its own text colour has
  // to set it after this.
  if (colour == highlight_) return;
  highlight_ = colour;
  highlight_font_ = HighlightTextColor(colour);
  viewport()->update();
}

void TCustomDocView::SetHighlightFontColor(QColor colour) {
  highlight_font_ = colour;
  viewport()->update();
}

void TCustomDocView::SetShowMargin(bool on) {
  if (on == show_margin_) return;
  show_margin_ = on;
  Refresh(kRefreshAll);
}

void TCustomDocView::SetShowAnnotations(bool on) {
  // Icons push text to the right and can raise the line height, so scroll ranges, icon rectangles
  // and caret are all worked out again.
  if (on == show_annotations_) return;
  show_annotations_ = on;
  Refresh(kRefreshAll);
}

void TCustomDocView::SetGutterVisible(bool on) {
  if (on == gutter_visible_) return;
  gutter_visible_ = on;
  UpdateGutterWidth();
  viewport()->update();
}

void TCustomDocView::SetShowLineNumbers(bool on) {
  show_line_numbers_ = on;
  UpdateGutterWidth();
  viewport()->update();
}

void TCustomDocView::SetGutterImages(const TXPImageList* images) {
  gutter_images_ = images;
  UpdateGutterWidth();
  Refresh(kRefreshAll);
}

void TCustomDocView::SetPadLineNumbers(bool on) {
  pad_line_numbers_ = on;
  UpdateGutterWidth();
  viewport()->update();
}

// ---- Geometry ---------------------------------------------------------------

int TCustomDocView::LineHeight() const {
  // The tallest of font, first gutter image and annotation icon wins. The final minimum of 1
  // matters because other methods divide by this result.
  int h = fontMetrics().boundingRect("ABCD").height();
  h = std::max(h, fontMetrics().height());
  if (gutter_visible_ && gutter_images_ && gutter_images_->Count() > 0) h = std::max(h, gutter_images_->Image(0).height());
  if (show_annotations_) h = std::max(h, kAnnotationSize);
  return std::max(h, 1);
}

int TCustomDocView::TopLine() const { return verticalScrollBar()->value() / LineHeight(); }

int TCustomDocView::VisibleLines() const { return viewport()->height() / LineHeight(); }

int TCustomDocView::TextOrigin() const {
  // The x of column 0 in viewport pixels. It falls as the view scrolls right and can be negative.
  return (gutter_visible_ ? gutter_width_ + 4 : 2) - horizontalScrollBar()->value();
}

void TCustomDocView::UpdateGutterWidth() {
  if (!gutter_visible_) {
    gutter_width_ = 0;
    return;
  }
  // Room for at least four digits, so the text does not shift while a short document grows. With
  // digits 8 pixels wide and a 16-pixel image, 12345 lines need 40 + 4 + 22 = 66 pixels.
  // paintEvent pads its numbers by the same digit rule.
  const int digits = std::max<int>(4, static_cast<int>(std::to_string(std::max(LineCount(), 0)).size()));
  gutter_width_ = fontMetrics().horizontalAdvance(QString(digits, '0')) + 4;
  if (gutter_images_ && gutter_images_->Count() > 0) gutter_width_ += gutter_images_->Image(0).width() + 6;
}

int TCustomDocView::CharWidth(std::string_view bytes) const { return fontMetrics().horizontalAdvance(Decode(bytes)); }

// Returns, for each byte of the stripped line, the right edge of its character measured from the
// start of the text. An icon counts ahead of the byte at its column: with two letters of 7 pixels
// and an icon at column 1 the result is 7 and 32, that is 14 + 18. Each step measures the whole
// prefix again, so the cost grows quickly with line length.
std::vector<int> TCustomDocView::CharacterExtents(int line) const {
  std::string text;
  GetLineText(line, false, text);
  std::vector<int> cum(text.size(), 0);
  std::vector<TDocAnnotation> annotations;
  if (show_annotations_) annotations = GetLineAnnotations(line);
  // Widths of the printed prefix as a whole, as painting measures its runs,
  // so that columns and painted text agree with fractional advances.
  std::string printed;
  int shift = 0, width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    for (const auto& a : annotations)
      if (a.column == static_cast<int>(i)) shift += kAnnotationStep;
    const auto b = static_cast<uint8_t>(text[i]);
    if (IsPrintableByte(b)) {
      if (IsLeadByte(code_page_, b) && i + 1 < text.size()) {
        // One character of two bytes: its width on the lead byte.
        printed.append(text, i, 2);
        width = CharWidth(printed);
        // Both bytes get the same edge, so the second adds no width and a position between them
        // has no place of its own.
        cum[i] = cum[i + 1] = width + shift;
        ++i;
        continue;
      }
      printed += text[i];
      width = CharWidth(printed);
    }
    // A byte without width repeats the previous edge, which keeps the vector as long as the text.
    cum[i] = width + shift;
  }
  return cum;
}

// Entry column - 1 is the right edge of the character before the column, hence the separate case
// for column 0. Columns past the end of the line give its end. The result is one pixel left of the
// text, which keeps the caret bar off the next letter.
int TCustomDocView::ColumnX(int line, int column) const {
  if (column <= 0) return TextOrigin() - 1;
  const std::vector<int> cum = CharacterExtents(line);
  if (cum.empty()) return TextOrigin() - 1;
  return TextOrigin() - 1 + cum[static_cast<size_t>(std::min<int>(column, static_cast<int>(cum.size()))) - 1];
}

TDocPoint TCustomDocView::PointFromPixel(int x, int y) const {
  TDocPoint p;
  const int count = LineCount();
  // An empty document has no line to clamp to, so the default point is returned.
  if (count == 0) return p;
  p.line = Clamp((y + verticalScrollBar()->value()) / LineHeight(), 0, count - 1);
  const int xp = x + horizontalScrollBar()->value() - gutter_width_ - 4;
  const std::vector<int> cum = CharacterExtents(p.line);
  for (size_t i = 0; i < cum.size(); ++i) {
    const int left = i == 0 ? 0 : cum[i - 1];
    if (cum[i] > xp) {
      // The nearer edge of the character wins. With edges 10 and 20, offset 14 is 4 into the
      // second character, not over half of 10, and gives column 1; offset 16 gives column 2.
      // Beyond the last edge the column is the line's length.
      p.column = static_cast<int>(xp - left <= (cum[i] - left) / 2 ? i : i + 1);
      return p;
    }
  }
  p.column = static_cast<int>(cum.size());
  return p;
}

// ---- Points and selection ---------------------------------------------------------------

void TCustomDocView::ClampPoint(TDocPoint& p) const {
  const int count = LineCount();
  p.line = Clamp(p.line, 0, std::max(count - 1, 0));
  std::string text;
  GetLineText(p.line, false, text);
  p.column = Clamp(p.column, 0, static_cast<int>(text.size()));
  // Never inside a two-byte character.
  for (int i = 0; i < p.column; ++i)
    if (IsLeadByte(code_page_, static_cast<uint8_t>(text[static_cast<size_t>(i)])) && i + 1 == p.column) {
      // Steps back onto the lead byte: in Shift_JIS text starting with 0x82 0xA0, column 1 becomes
      // 0. The scan has to start at column 0, because a second byte can have the value of a lead
      // byte and only counting from the start tells them apart.
      --p.column;
      break;
    } else if (IsLeadByte(code_page_, static_cast<uint8_t>(text[static_cast<size_t>(i)]))) {
      ++i;
    }
}

void TCustomDocView::SetCaret(TDocPoint p) {
  // Stored unchecked, then clamped at once by ScrollCaretIntoView. Callers that copy the caret
  // into the selection must read caret_ after this call, not the point they passed.
  caret_ = p;
  ScrollCaretIntoView();
}

void TCustomDocView::SetSelection(TDocPoint anchor, TDocPoint end) {
  // Both ends are clamped, but their order is kept and caret_ stays where it is.
  ClampPoint(anchor);
  ClampPoint(end);
  anchor_ = anchor;
  end_ = end;
  Refresh(kRefreshCaret);
}

void TCustomDocView::GetSelectionRange(TDocPoint& start, TDocPoint& end) const {
  // Puts the ends in document order, since dragging upwards leaves the anchor behind the end.
  // Anchor (5, 3) with end (2, 7) gives start (2, 7) and end (5, 3). The end column itself is not
  // part of the selection.
  if (anchor_.line == end_.line) {
    start = {anchor_.line, std::min(anchor_.column, end_.column)};
    end = {anchor_.line, std::max(anchor_.column, end_.column)};
  } else if (anchor_.line < end_.line) {
    start = anchor_, end = end_;
  } else {
    start = end_, end = anchor_;
  }
}

void TCustomDocView::SelectAll() {
  const int count = LineCount();
  if (count < 1) return;
  std::string last;
  GetLineText(count - 1, false, last);
  SetSelection({0, 0}, {count - 1, static_cast<int>(last.size())});
}

std::string TCustomDocView::SelectedBytes() const {
  if (!HasSelection()) return std::string();
  TDocPoint s, e;
  GetSelectionRange(s, e);
  std::string out;
  for (int line = s.line; line <= e.line; ++line) {
    std::string text;
    GetLineText(line, false, text);
    const int from = line == s.line ? s.column : 0;
    const int to = line == e.line ? std::min<int>(e.column, static_cast<int>(text.size())) : static_cast<int>(text.size());
    for (int i = from; i < to; ++i)
      if (IsPrintableByte(static_cast<uint8_t>(text[static_cast<size_t>(i)]))) out += text[static_cast<size_t>(i)];
    if (line != e.line) out += "\r\n";
  }
  return out;
}

void TCustomDocView::CopyToClipboard() {
  if (!HasSelection()) return;
  QApplication::clipboard()->setText(SelectedText());
}

// Searches from the caret to the end or the start of the document without wrapping, one line at a
// time, so a match cannot span two lines. It works on stripped text, so a highlight mark inside a
// word does not hide it. When nothing is found, caret and selection stay as they were.
bool TCustomDocView::FindText(const std::string& needle, bool forward, int options) {
  const int count = LineCount();
  if (needle.empty() || count == 0) return false;
  const bool match_case = options & kFindMatchCase;
  const bool whole = options & kFindWholeWord;
  auto matches = [&](const std::string& text, int at) {
    // Rejects a match running past the line's end before any byte is read, which lets the loops
    // below try every offset.
    if (at < 0 || static_cast<size_t>(at) + needle.size() > text.size()) return false;
    for (size_t k = 0; k < needle.size(); ++k) {
      uint8_t a = static_cast<uint8_t>(text[static_cast<size_t>(at) + k]), b = static_cast<uint8_t>(needle[k]);
      if (!match_case) a = Upper(a), b = Upper(b);
      if (a != b) return false;
    }
    if (whole) {
      const size_t after = static_cast<size_t>(at) + needle.size();
      if (after < text.size() && !IsWholeWordBoundary(static_cast<uint8_t>(text[after]))) return false;
      if (at > 0 && !IsWholeWordBoundary(static_cast<uint8_t>(text[static_cast<size_t>(at) - 1]))) return false;
    }
    return true;
  };
  auto found = [&](int line, int at) {
    const TDocPoint start{line, at}, stop{line, at + static_cast<int>(needle.size())};
    anchor_ = start;
    end_ = stop;
    // The caret goes to the far side of the hit in the search direction, so repeating the search
    // moves on: a hit at columns 4 to 7 resumes at 7 going forward and at 3 going backward.
    SetCaret(forward ? stop : start);
    return true;
  };
  std::string text;
  if (forward) {
    for (int line = caret_.line; line < count; ++line) {
      GetLineText(line, false, text);
      for (int at = line == caret_.line ? caret_.column : 0; at <= static_cast<int>(text.size()); ++at)
        if (matches(text, at)) return found(line, at);
    }
  } else {
    for (int line = caret_.line; line >= 0; --line) {
      GetLineText(line, false, text);
      // Starts one before the caret. Starting at the caret would return the previous backward hit
      // again.
      for (int at = line == caret_.line ? caret_.column - 1 : static_cast<int>(text.size()) - 1; at >= 0; --at)
        if (matches(text, at)) return found(line, at);
    }
  }
  return false;
}

// ---- Scrolling ---------------------------------------------------------------

void TCustomDocView::ScrollToLine(int line) {
  verticalScrollBar()->setValue(std::max(0, line * LineHeight()));
  Refresh(kRefreshAll);
}

void TCustomDocView::ScrollToShowLine(int line) {
  // A line near the end shows with the last page filling the view, and a
  // text that fits the view stays whole from its first line.
  ScrollToLine(std::clamp(line, 0, std::max(0, LineCount() - VisibleLines())));
}

void TCustomDocView::Refresh(int parts) {
  // The ranges come first: a smaller range can pull the scroll value back, and icon rectangles and
  // caret are both computed from that value.
  if (parts & kRefreshScrollBars) UpdateScrollBars();
  if (parts & kRefreshAnnotations) UpdateAnnotationRects();
  if (parts & kRefreshCaret) UpdateCaret();
  viewport()->update();
}

void TCustomDocView::UpdateScrollBars() {
  const int lh = LineHeight();
  QScrollBar* v = verticalScrollBar();
  v->setSingleStep(lh);
  v->setPageStep(std::max(lh * (VisibleLines() - 1), lh));
  // The last line at the bottom of the view at most: the view never scrolls past the end.
  v->setRange(0, std::max(0, lh * (LineCount() - VisibleLines())));
  QScrollBar* h = horizontalScrollBar();
  h->setSingleStep(std::max(1, fontMetrics().horizontalAdvance('0')));
  h->setPageStep(std::max(1, viewport()->width()));
  // widest_ covers only lines painted so far, so the horizontal range can grow as more of the
  // document is seen.
  h->setRange(0, std::max(0, widest_ + gutter_width_ + 4 - viewport()->width()));
}

// Qt calls this whenever a bar's value changes. Icon rectangles are kept in viewport pixels and
// would be out of place after a scroll, and a tip would point at the wrong spot. Everything is
// repainted, so the distances are not needed.
void TCustomDocView::scrollContentsBy(int, int) {
  HideTip();
  UpdateAnnotationRects();
  UpdateCaret();
  viewport()->update();
}

void TCustomDocView::wheelEvent(QWheelEvent* event) {
  // One notch of a usual wheel reports 120 units and moves the view by one line.
  const int steps = event->angleDelta().y() / 120;
  verticalScrollBar()->setValue(std::max(0, verticalScrollBar()->value() - steps * LineHeight()));
  event->accept();
}

void TCustomDocView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() != QEvent::FontChange) return;
  // Every measure follows the font: gutter, line height, widths, caret.
  widest_ = 0;
  UpdateGutterWidth();
  Refresh(kRefreshAll);
}

void TCustomDocView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateGutterWidth();
  Refresh(kRefreshAll);
}

void TCustomDocView::ResetView() {
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  UpdateGutterWidth();
  anchor_ = end_ = TDocPoint{};
}

void TCustomDocView::UpdateCaret() {
  if (!hasFocus()) return;
  const int x = ColumnX(caret_.line, caret_.column);
  // Hides the caret when horizontal scrolling has moved its column under the gutter, where
  // paintEvent would otherwise draw it over the line numbers.
  caret_shown_ = x > gutter_width_;
  viewport()->update();
}

void TCustomDocView::ScrollCaretIntoView() {
  // Must come before any use of the caret here, as SetCaret stores whatever it was given.
  ClampPoint(caret_);
  const int top = TopLine(), visible = VisibleLines();
  if (caret_.line < top)
    verticalScrollBar()->setValue(caret_.line * LineHeight());
  else if (caret_.line >= top + visible)
    verticalScrollBar()->setValue((caret_.line - std::max(visible, 1) + 1) * LineHeight());
  const int x = ColumnX(caret_.line, caret_.column);
  QScrollBar* h = horizontalScrollBar();
  if (x <= gutter_width_) {
    // Scrolls just far enough to put the caret one pixel right of the gutter: gutter 40, caret at
    // 30 and value 100 give 89, which moves the caret to 41.
    h->setValue(std::max(0, h->value() + x - gutter_width_ - 1));
  } else if (x >= viewport()->width()) {
    // The line may be wider than anything painted so far. Without raising the maximum, setValue
    // would stop short and leave the caret outside the view.
    if (h->maximum() < h->value() + x - viewport()->width() + 1) h->setMaximum(h->value() + x - viewport()->width() + 1);
    h->setValue(h->value() + x - viewport()->width() + 1);
  }
  UpdateCaret();
  viewport()->update();
}

void TCustomDocView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  UpdateCaret();
}

void TCustomDocView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  caret_shown_ = false;
  viewport()->update();
}

// ---- Annotations ---------------------------------------------------------------

void TCustomDocView::UpdateAnnotationRects() {
  icons_.clear();
  if (!show_annotations_) return;
  const int top = TopLine();
  // Runs one line past the whole visible ones to include a line cut off at the bottom. These
  // rectangles serve the mouse only; PaintLine places the pictures by itself.
  for (int line = top; line <= top + VisibleLines() && line < LineCount(); ++line)
    for (const TDocAnnotation& a : GetLineAnnotations(line)) {
      if (icons_.size() >= kMaxIcons) return;
      // ColumnX lies one pixel left of the text, so adding 1 gives the x where PaintLine draws the
      // icon.
      icons_.push_back({a.index, ColumnX(line, a.column) + 1, line * LineHeight() - verticalScrollBar()->value()});
    }
}

// Returns a position in images_, or -1 for an annotation without a picture name. Pictures are
// cached under the upper-case name, so spellings that differ only in case share one entry.
int TCustomDocView::AnnotationImageIndex(int index) {
  std::string name = GetAnnotationImage(index);
  for (char& c : name) c = static_cast<char>(Upper(static_cast<uint8_t>(c)));
  if (name.empty()) return -1;
  auto it = image_cache_.find(name);
  if (it != image_cache_.end()) return it->second;
  QPixmap picture;
  if (StartsWithText(name, "RES:")) {
    // The program's own pictures: a note sign drawn here.
    picture = QPixmap(kAnnotationSize, kAnnotationSize);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setPen(QColor(120, 90, 0));
    p.setBrush(name == "RES:KELM_CAMERA" ? QColor(160, 200, 255) : QColor(255, 230, 120));
    p.drawRect(1, 1, kAnnotationSize - 3, kAnnotationSize - 3);
    p.drawLine(4, 5, 11, 5);
    p.drawLine(4, 8, 11, 8);
    p.drawLine(4, 11, 9, 11);
  } else {
    // Loads by the name as supplied, not the upper-case key, since file names can be
    // case-sensitive. A failed load is cached too, as an empty pixmap, so the disk is not tried
    // again at each repaint; PaintLine skips such pictures.
    picture.load(QString::fromLocal8Bit(GetAnnotationImage(index).c_str()));
    if (!picture.isNull()) picture = picture.scaled(kAnnotationSize, kAnnotationSize);
  }
  images_.push_back(picture);
  const int at = static_cast<int>(images_.size()) - 1;
  image_cache_.emplace(name, at);
  return at;
}

// ---- Tips ---------------------------------------------------------------

void TCustomDocView::HideTip() {
  if (!tip_.shown) return;
  tip_.shown = false;
  viewport()->update();
}

void TCustomDocView::ShowAnnotationTip(int index, int x, int y) {
  std::string text = GetAnnotationText(index);
  size_t feeds = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && ++feeds == 10) {
      // Cuts at the tenth line feed, which leaves ten lines of text.
      text.resize(i);
      break;
    }
  tip_.shown = true;
  tip_.anchor = QPoint(x, y);
  tip_.text = Decode(text);
  const QSize size = fontMetrics().size(0, tip_.text) + QSize(4, 2);
  const int tw = size.width(), th = size.height();
  const int cw = viewport()->width(), ch = viewport()->height();
  // Below the icon first, then inside the view, then above or to the right
  // of it when the box would cover the icon.
  int left = std::max(gutter_width_ + 3, x - 16), top = y + 32;
  int right = std::max(left + tw, x + 16);
  QPoint pointer(x + 8, y + 16);
  enum { kBelow, kAbove, kRight } side = kBelow;
  // With a view 300 high, a tip 40 high and an icon at y 280, the top starts at 312 and is pulled
  // up to 250, where it covers the icon. The next step moves it to 280 - 40 - 16 = 224, so it ends
  // right where the icon's area begins.
  if (right > cw) {
    left = std::max(10, cw - tw - 10);
    right = left + tw;
  }
  if (top + th > ch) top = std::max(10, ch - th - 10);
  // Rectangles as the platform's: right and bottom edges outside.
  const QRect icon(x - 16, y - 16, 32, 32);
  auto box = [&] { return QRect(left, top, right - left, th); };
  if (box().intersects(icon) && y - th > 0) {
    top = std::max(0, y - th - 16);
    pointer = QPoint(x + 8, y);
    side = kAbove;
  }
  // Reached with an overlap only when the place above was not available or was cut off at the top
  // edge, so the box goes beside the icon if the width allows.
  if (x + tw < cw && box().intersects(icon)) {
    left = std::min(cw - tw, x + 32);
    right = left + tw;
    top = Clamp(y - th / 2, 10, std::max(10, y + 40 - th));
    pointer = QPoint(x + 16, y + 8);
    side = kRight;
  }
  tip_.box = box();
  // If the box still covers the icon, it is drawn as a plain rectangle, since a pointer would
  // start inside it.
  tip_.pointer = !tip_.box.intersects(icon);
  const QRect& b = tip_.box;
  if (!tip_.pointer) {
    tip_.polygon = QPolygon(b.adjusted(0, 0, -1, -1));
  } else if (side == kBelow) {
    // Keeps the 16-pixel base of the pointer within the box edge, so the outline does not cross
    // itself at a corner.
    const int px = Clamp(pointer.x(), b.left() + 8, b.right() - 8);
    tip_.polygon = QPolygon({b.topLeft(), QPoint(px - 8, b.top()), pointer, QPoint(px + 8, b.top()), b.topRight(),
                             b.bottomRight(), b.bottomLeft()});
  } else if (side == kAbove) {
    const int px = Clamp(pointer.x(), b.left() + 8, b.right() - 8);
    tip_.polygon = QPolygon({b.topLeft(), b.topRight(), b.bottomRight(), QPoint(px + 8, b.bottom()), pointer,
                             QPoint(px - 8, b.bottom()), b.bottomLeft()});
  } else {
    const int py = Clamp(pointer.y(), b.top() + 8, b.bottom() - 8);
    tip_.polygon = QPolygon({b.topLeft(), b.topRight(), b.bottomRight(), b.bottomLeft(), QPoint(b.left(), py + 8),
                             pointer, QPoint(b.left(), py - 8)});
  }
  viewport()->update();
}

// ---- Painting ---------------------------------------------------------------

void TCustomDocView::PaintLine(QPainter& painter, int line, int x, int y, TDocPoint s, TDocPoint e) {
  std::string raw;
  GetLineText(line, true, raw);
  const int lh = LineHeight();
  int sel_from = 0, sel_to = 0;  // selected columns [from, to)
  if (s != e) {
    if (line == s.line && line == e.line)
      sel_from = s.column, sel_to = e.column;
    else if (line == s.line)
      sel_from = s.column, sel_to = INT32_MAX;
    else if (line == e.line)
      sel_from = 0, sel_to = e.column;
    else if (line > s.line && line < e.line)
      sel_from = 0, sel_to = INT32_MAX;
  }
  std::vector<TDocAnnotation> annotations;
  if (show_annotations_) {
    annotations = GetLineAnnotations(line);
    // icons_at walks the list forward once and would paint an icon too late if columns were out of
    // order. The stable sort keeps icons at the same column in the order supplied.
    std::stable_sort(annotations.begin(), annotations.end(),
                     [](const TDocAnnotation& a, const TDocAnnotation& b) { return a.column < b.column; });
  }
  size_t next_annotation = 0;
  bool hit = false, selected = false;
  std::string run, printed;
  int printed_width = 0;
  const QPalette& pal = palette();
  auto flush = [&] {
    if (run.empty()) return;
    const QString text = Decode(run);
    printed += run;
    const int after = CharWidth(printed);
    // A run's width is the growth of the whole prefix, not its own measure. Rounding then matches
    // CharacterExtents and the caret stays on the letters.
    const int w = after - printed_width;
    printed_width = after;
    QColor bg = pal.color(QPalette::Base), fg = pal.color(QPalette::Text);
    // Selection colours take precedence over the search highlight.
    if (selected)
      bg = pal.color(QPalette::Highlight), fg = pal.color(QPalette::HighlightedText);
    else if (hit)
      bg = highlight_, fg = highlight_font_;
    painter.fillRect(QRect(x, y, w, lh), bg);
    painter.setPen(fg);
    painter.drawText(QRect(x, y, w, lh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    x += w;
    widest_ = std::max(widest_, x + horizontalScrollBar()->value());
    run.clear();
  };
  auto icons_at = [&](int column) {
    while (next_annotation < annotations.size() && annotations[next_annotation].column <= column) {
      flush();
      const int image = AnnotationImageIndex(annotations[next_annotation].index);
      if (image >= 0 && !images_[static_cast<size_t>(image)].isNull()) {
        if (hit || selected) painter.fillRect(QRect(x, y, kAnnotationSize, kAnnotationSize), pal.color(QPalette::Highlight));
        painter.drawPixmap(x, y, images_[static_cast<size_t>(image)]);
      }
      // The room is taken even when no picture could be drawn, because CharacterExtents counts
      // every annotation without looking at its picture.
      x += kAnnotationStep;
      ++next_annotation;
    }
  };
  int column = 0;
  icons_at(0);
  // Goes one step past the last byte: the 0 supplied there forces the final flush and ends the
  // loop.
  for (size_t i = 0; i <= raw.size(); ++i) {
    const uint8_t b = i < raw.size() ? static_cast<uint8_t>(raw[i]) : 0;
    bool new_hit = hit;
    if (b == 6) new_hit = true;
    if (b == 2) new_hit = false;
    const bool new_selected = column >= sel_from && column < sel_to && !IsMarkupByte(b) && b != 0;
    // Markup bytes have no column, so they carry the current state on. Otherwise each one inside a
    // selection would split the run.
    const bool keep_selected = IsMarkupByte(b) ? selected : new_selected;
    if (new_hit != hit || keep_selected != selected || b == 0) {
      // The run must be painted before the state changes, as flush takes its colours from hit and
      // selected.
      flush();
      hit = new_hit;
      selected = keep_selected;
    }
    if (b == 0) break;
    if (IsPrintableByte(b)) run += static_cast<char>(b);
    if (!IsMarkupByte(b)) {
      ++column;
      icons_at(column);
    }
  }
  flush();
}

void TCustomDocView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const QPalette& pal = palette();
  painter.fillRect(viewport()->rect(), pal.color(QPalette::Base));
  if (gutter_visible_) painter.fillRect(QRect(0, 0, gutter_width_, viewport()->height()), pal.color(QPalette::Button));
  const int lh = LineHeight();
  TDocPoint s, e;
  GetSelectionRange(s, e);
  const int count = LineCount();
  const int vpos = verticalScrollBar()->value();
  for (int line = TopLine(); line < count; ++line) {
    const int y = line * lh - vpos;
    if (y >= viewport()->height()) break;
    painter.setPen(pal.color(QPalette::Text));
    // Stops text that is scrolled to the left from being painted over the gutter. The clip is
    // lifted again for the gutter cells.
    painter.setClipRect(QRect(gutter_visible_ ? gutter_width_ : 0, 0, viewport()->width(), viewport()->height()));
    PaintLine(painter, line, TextOrigin(), y, s, e);
    painter.setClipping(false);
    if (gutter_visible_) {
      painter.fillRect(QRect(0, y, gutter_width_, lh), pal.color(QPalette::Button));
      if (show_line_numbers_) {
        QString number = QString::number(line + 1);
        const int digits = std::max<int>(4, static_cast<int>(std::to_string(count).size()));
        // In a document of 250 lines the seventh line shows as "0007", as at least four digits are
        // used.
        if (pad_line_numbers_) number = number.rightJustified(digits, '0');
        painter.setPen(pal.color(QPalette::Dark));
        const int from = gutter_images_ && gutter_images_->Count() > 0 ? gutter_images_->Image(0).width() + 2 : 1;
        painter.drawText(QRect(from, y, gutter_width_ - 4 - from + 1, lh), Qt::AlignRight | Qt::AlignVCenter, number);
      }
      if (gutter_images_ && OnGetGutterImage) {
        int image = -1;
        OnGetGutterImage(line, image);
        if (image >= 0) gutter_images_->Draw(painter, image, 1, y, true);
      }
    }
  }
  if (show_margin_) {
    // Zero means not measured yet; the margin is then set at 80 widths of "A", or 640 pixels with
    // letters of 8.
    if (margin_position_ == 0) margin_position_ = 80 * fontMetrics().horizontalAdvance('A');
    painter.setPen(pal.color(QPalette::Button));
    painter.drawLine(TextOrigin() + margin_position_, 0, TextOrigin() + margin_position_, viewport()->height());
  }
  // Drawn after all lines, so that the text does not cover the tip.
  if (tip_.shown) {
    painter.setPen(pal.color(QPalette::WindowText));
    painter.setBrush(pal.color(QPalette::ToolTipBase));
    painter.drawPolygon(tip_.polygon);
    painter.setPen(pal.color(QPalette::ToolTipText));
    // Annotation text is drawn as text, never read as markup.
    painter.drawText(tip_.box.adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::AlignTop, tip_.text);
    painter.setBrush(Qt::NoBrush);
  }
  if (gutter_visible_) {
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawLine(gutter_width_, 0, gutter_width_, viewport()->height());
  }
  if (caret_shown_ && hasFocus()) {
    const int x = ColumnX(caret_.line, caret_.column);
    const int y = caret_.line * lh - vpos;
    painter.fillRect(QRect(x, y, 1, lh), pal.color(QPalette::Text));
  }
  // PaintLine may have met a wider line, so the horizontal range is brought up to date last.
  UpdateScrollBars();
}

// ---- Keyboard and mouse ---------------------------------------------------------------

void TCustomDocView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  if ((ctrl && key == Qt::Key_C) || (shift && key == Qt::Key_Insert)) {
    CopyToClipboard();
    return;
  }
  if (ctrl && key == Qt::Key_A) {
    SelectAll();
    return;
  }
  TDocPoint c = caret_;
  std::string text;
  bool moved = true;
  switch (key) {
    case Qt::Key_PageUp: c.line -= VisibleLines(); break;
    case Qt::Key_PageDown: c.line += VisibleLines(); break;
    case Qt::Key_End:
      if (ctrl) c.line = LineCount() - 1;
      GetLineText(std::max(c.line, 0), false, text);
      c.column = static_cast<int>(text.size());
      break;
    case Qt::Key_Home:
      c.column = 0;
      if (ctrl) c.line = 0;
      break;
    case Qt::Key_Left:
      if (c.column > 0) {
        // One byte is enough even for a two-byte character: from column 2 it lands on 1, and
        // ClampPoint moves it on to the lead byte at 0.
        --c.column;
      } else if (c.line > 0) {
        --c.line;
        GetLineText(c.line, false, text);
        c.column = static_cast<int>(text.size());
      }
      break;
    case Qt::Key_Right:
      GetLineText(c.line, false, text);
      if (c.column < static_cast<int>(text.size())) {
        ++c.column;
        if (IsLeadByte(code_page_, static_cast<uint8_t>(text[static_cast<size_t>(c.column - 1)])) &&
            c.column < static_cast<int>(text.size()))
          ++c.column;
      } else if (c.line < LineCount() - 1) {
        ++c.line;
        c.column = 0;
      }
      break;
    case Qt::Key_Up: --c.line; break;
    case Qt::Key_Down: ++c.line; break;
    default: moved = false; break;
  }
  if (!moved) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  SetCaret(c);
  if (shift) {
    // With Shift the anchor stays and the selection stretches to the clamped caret; without it
    // both ends collapse onto the caret.
    end_ = caret_;
  } else {
    anchor_ = end_ = caret_;
  }
  viewport()->update();
}

void TCustomDocView::Press(QMouseEvent* event, bool double_click) {
  setFocus();
  const QPoint pos = event->position().toPoint();
  if (gutter_visible_ && pos.x() <= gutter_width_) {
    if (OnGutterClick) OnGutterClick(event);
    return;
  }
  // Other buttons only record the position, which leaves an existing selection in place.
  if (event->button() != Qt::LeftButton || LineCount() < 1) {
    press_ = pos;
    return;
  }
  if (OnAnnotationClick)
    for (const IconRect& r : icons_)
      if (QRect(r.x, r.y, kAnnotationSize, kAnnotationSize).contains(pos)) {
        // The callback takes y before x. The loop ends right after it, so icons_ is not walked
        // further if the handler rebuilds it. The click still places the caret below.
        OnAnnotationClick(r.y, r.x, r.index);
        break;
      }
  SetCaret(PointFromPixel(pos.x(), pos.y()));
  if (double_click) {
    std::string text;
    GetLineText(caret_.line, false, text);
    int start = -1;
    for (int i = std::min<int>(caret_.column, static_cast<int>(text.size()) - 1); i >= 0; --i)
      if (IsWordDelimiter(static_cast<uint8_t>(text[static_cast<size_t>(i)]))) {
        start = i;
        break;
      }
    if (start < 0) {
      // No delimiter before the caret: nothing is selected.
      press_ = pos;
      return;
    }
    int stop = static_cast<int>(text.size());
    for (int i = caret_.column; i < static_cast<int>(text.size()); ++i)
      if (IsWordDelimiter(static_cast<uint8_t>(text[static_cast<size_t>(i)]))) {
        stop = i;
        break;
      }
    // Selects between the delimiters. In "say hello, you" with the caret at 6, the space at 3 and
    // the comma at 9 give columns 4 to 9, "hello".
    anchor_ = {caret_.line, start + 1};
    end_ = caret_ = {caret_.line, stop};
  } else {
    anchor_ = end_ = caret_;
  }
  press_ = pos;
  viewport()->update();
}

void TCustomDocView::mousePressEvent(QMouseEvent* event) { Press(event, false); }

void TCustomDocView::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, true); }

void TCustomDocView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (gutter_visible_ && pos.x() <= gutter_width_) {
    viewport()->setCursor(Qt::ArrowCursor);
    return;
  }
  if (!HasContent() && !document_mode_ && lines_.empty()) return;
  viewport()->setCursor(Qt::IBeamCursor);
  bool over_icon = false;
  for (const IconRect& r : icons_)
    if (QRect(r.x, r.y, kAnnotationSize, kAnnotationSize).contains(pos)) {
      // Built only when the mouse reaches another icon; otherwise each small movement would
      // measure and repaint the same tip.
      if (!tip_.shown || tip_.anchor != QPoint(r.x, r.y)) ShowAnnotationTip(r.index, r.x, r.y);
      viewport()->setCursor(Qt::PointingHandCursor);
      over_icon = true;
      break;
    }
  if (!over_icon && tip_.shown) {
    HideTip();
    Refresh(kRefreshScrollBars | kRefreshCaret);
  }
  if ((event->buttons() & Qt::LeftButton) && pos.x() != press_.x() && pos.y() != press_.y()) {
    end_ = PointFromPixel(pos.x(), pos.y());
    caret_ = end_;
    if (pos.y() < 0) {
      auto_scroll_up_ = true;
      auto_scroll_.start();
      // Scrolls once at once, then the timer repeats it every 100 ms. Each further move restarts
      // the interval.
      AutoScroll(true);
    } else if (pos.y() > viewport()->height()) {
      auto_scroll_up_ = false;
      auto_scroll_.start();
      AutoScroll(false);
    } else {
      auto_scroll_.stop();
    }
    UpdateCaret();
    viewport()->update();
  }
}

void TCustomDocView::mouseReleaseEvent(QMouseEvent*) { auto_scroll_.stop(); }

void TCustomDocView::AutoScroll(bool up) {
  if (up) {
    ScrollToLine(TopLine() - 1);
    end_.line = TopLine();
  } else {
    verticalScrollBar()->setValue(verticalScrollBar()->value() + LineHeight());
    // This is the line below the last whole one, so the selection grows with each step; ClampPoint
    // holds it at the last line of the document. The column is kept where the new line is long
    // enough, and anchor_ is not touched.
    end_.line = TopLine() + VisibleLines();
  }
  ClampPoint(end_);
  caret_ = end_;
  UpdateCaret();
  viewport()->update();
}

}  // namespace kelm
