// TCustomDocView: a read-only line viewer for the engine's display lines.
// A line is a byte string in the index's code page that carries in-band
// bytes: 6 starts a hit and 2 ends it; 2..8, 11, 12, 14 and 15 are markup
// that takes no column; other bytes below 17 (but 9, 10, 13) take a column
// and no width. The view paints hits in the highlight colours, keeps a caret
// and a selection counted in columns of the line text, scrolls in pixels,
// finds text, and can show a gutter, a margin line and annotation icons.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QPixmap>
#include <QPolygon>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelm {

class TXPImageList;

// The line text: the line without its markup bytes.
std::string StripLineMarkup(std::string_view line);
bool IsPrintableByte(uint8_t b);
bool IsMarkupByte(uint8_t b);
// Black or white, whichever reads on the colour.
QColor HighlightTextColor(QColor colour);

struct TDocPoint {
  int line = 0;
  int column = 0;
  bool operator==(const TDocPoint& o) const { return line == o.line && column == o.column; }
  bool operator!=(const TDocPoint& o) const { return !(*this == o); }
};

struct TDocAnnotation {
  int column = 0;
  int index = 0;
};

// Refresh parts.
constexpr int kRefreshScrollBars = 1;
constexpr int kRefreshAnnotations = 2;
constexpr int kRefreshCaret = 4;
constexpr int kRefreshAll = 7;

// Find options.
constexpr int kFindWholeWord = 1;
constexpr int kFindMatchCase = 2;

class TCustomDocView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TCustomDocView(QWidget* parent = nullptr);

  // Lines mode: the view's own lines.
  void SetLines(const std::vector<std::string>& lines);
  const std::vector<std::string>& Lines() const { return lines_; }
  int LineCount() const;
  // Document mode: lines from GetLineText.
  void SetDocumentMode(bool on) { document_mode_ = on; }
  void SetLineCount(int count);
  std::function<void(int line, std::string& text)> LineSupplier;

  QColor HighlightColor() const { return highlight_; }
  void SetHighlightColor(QColor colour);
  QColor HighlightFontColor() const { return highlight_font_; }
  void SetHighlightFontColor(QColor colour);
  bool ShowMargin() const { return show_margin_; }
  void SetShowMargin(bool on);
  bool ShowAnnotations() const { return show_annotations_; }
  void SetShowAnnotations(bool on);
  bool GutterVisible() const { return gutter_visible_; }
  void SetGutterVisible(bool on);
  bool ShowLineNumbers() const { return show_line_numbers_; }
  void SetShowLineNumbers(bool on);
  bool PadLineNumbers() const { return pad_line_numbers_; }
  void SetPadLineNumbers(bool on);
  int GutterWidth() const { return gutter_width_; }
  // Pictures the gutter can show per line (OnGetGutterImage picks them).
  const TXPImageList* GutterImages() const { return gutter_images_; }
  void SetGutterImages(const TXPImageList* images);
  // The code page the lines' bytes are decoded with (iconv/ICU name).
  const char* CodePage() const { return code_page_; }
  void SetCodePage(const char* name);
  QString Decode(std::string_view bytes) const;

  std::function<void(int row, int col, int index)> OnAnnotationClick;
  std::function<void(int line, int& image_index)> OnGetGutterImage;
  std::function<void(QMouseEvent* event)> OnGutterClick;

  // Caret, anchor and end, in view lines (from 0) and line-text columns.
  TDocPoint Caret() const { return caret_; }
  TDocPoint Anchor() const { return anchor_; }
  TDocPoint End() const { return end_; }
  void SetCaret(TDocPoint p);
  void SetSelection(TDocPoint anchor, TDocPoint end);
  bool HasSelection() const { return anchor_ != end_; }
  void GetSelectionRange(TDocPoint& start, TDocPoint& end) const;
  void SelectAll();
  bool FindText(const std::string& text, bool forward, int options);
  // The selected line text, lines joined by CR LF, printable bytes only.
  std::string SelectedBytes() const;
  QString SelectedText() const { return Decode(SelectedBytes()); }
  virtual void CopyToClipboard();
  void ScrollToLine(int line);
  // Brings the line into view with as much text around it as the view holds.
  void ScrollToShowLine(int line);
  void Refresh(int parts);

  int LineHeight() const;
  int TopLine() const;
  int VisibleLines() const;
  bool LineVisible(int line) const { return line >= TopLine() && line <= TopLine() + VisibleLines(); }
  int TextOrigin() const;
  // Cumulative widths of the line text's characters (annotations shift them).
  std::vector<int> CharacterExtents(int line) const;
  int ColumnX(int line, int column) const;
  TDocPoint PointFromPixel(int x, int y) const;
  int WidestRight() const { return widest_; }

  virtual void GetLineText(int line, bool raw, std::string& text) const;
  virtual std::vector<TDocAnnotation> GetLineAnnotations(int /*line*/) const { return {}; }
  virtual std::string GetAnnotationImage(int /*index*/) const { return std::string(); }
  virtual std::string GetAnnotationText(int /*index*/) const { return std::string(); }
  virtual bool HasContent() const { return false; }
  virtual void LayoutChanged();

  // The pop-up tip of an annotation icon at (x, y).
  struct TTip {
    bool shown = false;
    bool pointer = false;  // false: a plain box
    QRect box;
    QPoint anchor;
    QPolygon polygon;
    QString text;
  };
  void ShowAnnotationTip(int index, int x, int y);
  void HideTip();
  const TTip& Tip() const { return tip_; }

 protected:
  void PaintLine(QPainter& painter, int line, int x, int y, TDocPoint sel_start, TDocPoint sel_end);
  void UpdateScrollBars();
  void UpdateGutterWidth();
  void UpdateAnnotationRects();
  void UpdateCaret();
  void ClampPoint(TDocPoint& p) const;
  void ScrollCaretIntoView();
  void ResetView();
  int AnnotationImageIndex(int index);

  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

  bool document_mode_ = false;
  int margin_position_ = 0;

 private:
  void Press(QMouseEvent* event, bool double_click);
  void AutoScroll(bool up);
  int CharWidth(std::string_view bytes) const;

  std::vector<std::string> lines_;
  int line_count_ = 0;  // document mode
  TDocPoint anchor_, end_, caret_;
  QColor highlight_ = QColor(255, 255, 0);
  QColor highlight_font_ = Qt::black;
  bool show_margin_ = false;
  bool show_annotations_ = false;
  bool gutter_visible_ = true;
  bool show_line_numbers_ = true;
  bool pad_line_numbers_ = true;
  const TXPImageList* gutter_images_ = nullptr;
  int gutter_width_ = 0;
  int widest_ = 0;
  bool caret_shown_ = false;
  QTimer auto_scroll_;
  bool auto_scroll_up_ = false;
  QPoint press_;
  const char* code_page_ = "windows-1252";
  struct IconRect {
    int index, x, y;
  };
  std::vector<IconRect> icons_;  // at most kMaxIcons
  TTip tip_;
  std::map<std::string, int> image_cache_;
  std::vector<QPixmap> images_;
};

}  // namespace kelm
