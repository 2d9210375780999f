/*
 * Turns a selection over the view's display lines into clipboard bytes, plain or rich. A byte walk
 * over each selected line counts columns, drops the markup and hands special bytes to a small
 * writer that remembers whether a hit is open. Both formats share that walk; the rich one puts a
 * header and colour table before it and a closing part after. The clipboard object keeps the line
 * source, selection and font settings, and the walk runs when a consumer asks for a format.
 */
#include "app/windows/doc_view_clipboard.h"

#include <QBuffer>
#include <QIODevice>
#include <cstdio>

#include "app/components/engine_text.h"
#include "app/components/kelm_document.h"

namespace kelm {
namespace {

// Bytes that take no column. Bytes 1 and 16 are not among them: they count as columns though they
// are not written, so the text of a line starting with 2, 16, 1 begins at column 2.
bool IsMarkupByte(unsigned char b) {
  return (b >= 2 && b <= 8) || b == 11 || b == 12 || b == 14 || b == 15;
}
bool IsPrintableByte(unsigned char b) { return b == 9 || b == 10 || b == 13 || b >= 17; }

bool Before(TDocViewPosition a, TDocViewPosition b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}
bool Same(TDocViewPosition a, TDocViewPosition b) {
  return a.line == b.line && a.column == b.column;
}

// Output through one buffer, written when full and at the end.
class BufferedOut {
 public:
  explicit BufferedOut(QIODevice& stream) : stream_(stream) { buffer_.reserve(kSize); }
  ~BufferedOut() { Flush(); }
  // Stops at the first NUL, so a NUL that belongs in the output has to go through the char
  // overload.
  void Put(const char* text) {
    for (; *text; ++text) Put(*text);
  }
  void Put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() == kSize) Flush();
  }
  void Flush() {
    if (!buffer_.empty()) stream_.write(buffer_.data(), static_cast<qint64>(buffer_.size()));
    buffer_.clear();
  }

 private:
  static constexpr size_t kSize = 32768;
  QIODevice& stream_;
  std::string buffer_;
};

class Writer {
 public:
  Writer(BufferedOut& out, TSelectionWriter kind)
      : out_(out), rich_(kind == TSelectionWriter::RichText) {}
  // A byte the writer handles; output only when emitted, state always.
  void Special(unsigned char b, bool emitted) {
    switch (b) {
      case 13:
        if (emitted) out_.Put(rich_ ? "\\par\r\n" : "\r\n");
        break;
      case 6:
        if (rich_) {
          if (emitted) out_.Put("\\cf1\\highlight2 ");
          // Set even when nothing is emitted: a selection starting inside a hit writes no opening
          // codes but must still write the closing ones when byte 2 comes.
          in_hit_ = true;
        }
        break;
      case 2:
        // Byte 2 can also stand at the start of a line, where no hit is open; the flag keeps stray
        // colour codes out there.
        if (rich_ && in_hit_) {
          if (emitted) out_.Put("\\cf0\\highlight0 ");
          in_hit_ = false;
        }
        break;
      case '\\':
        if (emitted) out_.Put(rich_ ? "\\\\" : "\\");
        break;
      case '{':
      case '}':
        if (emitted) {
          if (rich_) out_.Put('\\');
          out_.Put(static_cast<char>(b));
        }
        break;
      default:
        break;
    }
  }
  bool rich() const { return rich_; }

 private:
  BufferedOut& out_;
  bool rich_;
  bool in_hit_ = false;
};

void WriteSelectionTo(BufferedOut& out, TSelectionWriter kind, const TDocViewLineSource& lines,
                      TDocViewPosition start, TDocViewPosition end) {
  Writer writer(out, kind);
  bool reaches_end = false;
  for (int32_t line = start.line; line <= end.line; ++line) {
    const std::string raw = lines ? lines(line) : std::string();
    int32_t column = 0;
    for (const char ch : raw) {
      const auto b = static_cast<unsigned char>(ch);
      if (b == 0) break;
      const TDocViewPosition at{line, column};
      // The selection is half open, but markup lying exactly at its end still counts. With "world"
      // at columns 8 to 12 and end column 13, the byte 2 at column 13 is emitted and closes the
      // hit.
      const bool emitted =
          !Before(at, start) && (Before(at, end) || (Same(at, end) && IsMarkupByte(b)));
      if (b == 2 || b == 6 || b == '\\' || (writer.rich() && (b == '{' || b == '}')))
        writer.Special(b, emitted);
      else if (IsPrintableByte(b) && emitted)
        out.Put(static_cast<char>(b));
      if (!IsMarkupByte(b)) ++column;
    }
    // Inner lines always get their line break; the last one gets it only when the end column
    // equals its column count. A last line of 13 columns is closed with end column 13, not with 8.
    const bool last = line == end.line;
    reaches_end = last && end.column == column;
    writer.Special(13, !last || reaches_end);
  }
  if (reaches_end) out.Put('\0');
}

void PutColour(BufferedOut& out, QColor c) {
  char text[64];
  std::snprintf(text, sizeof text, "\\red%d\\green%d\\blue%d;", c.red(), c.green(), c.blue());
  out.Put(text);
}

}  // namespace

void WriteSelection(QIODevice& stream, TSelectionWriter writer, const TDocViewLineSource& lines,
                    TDocViewPosition start, TDocViewPosition end) {
  BufferedOut out(stream);
  WriteSelectionTo(out, writer, lines, start, end);
}

void WriteRichText(QIODevice& stream, const TDocViewLineSource& lines, TDocViewPosition start,
                   TDocViewPosition end, const QString& font_name, int font_size, QColor hit_text,
                   QColor hit_background) {
  BufferedOut out(stream);
  // The lines are the open index's text: its code page is the document's.
  out.Put(("{\\rtf1\\ansi\\ansicpg" + std::to_string(IndexCodePage()) + "\\deff0\\deflang3081{\\fonttbl{\\f0\\fnil ").c_str());
  // The font name is ours, but a brace or backslash in it would end the
  // table early: leave them out.
  for (const char c : font_name.toLatin1())
    if (c != '{' && c != '}' && c != '\\' && c != ';') out.Put(c);
  // The empty first entry is colour 0, the default. That makes the hit text colour 1 and the
  // background colour 2, as \cf1 and \highlight2 expect, so the order of the two calls below
  // matters.
  out.Put(";}}\r\n{\\colortbl ;");
  PutColour(out, hit_text.toRgb());
  PutColour(out, hit_background.toRgb());
  out.Put("}\r\n\\viewkind4\\uc1\\pard\\f0\\fs");
  // RTF sizes are in half points: 10 points give \fs20. The space written next ends the control
  // word, so a selection starting with a digit does not extend the number.
  out.Put(std::to_string(font_size * 2).c_str());
  out.Put(' ');
  WriteSelectionTo(out, TSelectionWriter::RichText, lines, start, end);
  out.Put("\\f1\\fs20\\par\r\n}");
}

namespace KELMDocView {

namespace {
std::shared_ptr<TClipboardFormats> DocViewFormats() {
  auto formats = std::make_shared<TClipboardFormats>();
  formats->Add(kFormatRichText, -1, -1);
  formats->Add(kFormatText, -1, -1);
  return formats;
}
int FontSize(const QFont& font) {
  return font.pointSize() > 0 ? font.pointSize() : static_cast<int>(font.pointSizeF() + 0.5);
}
}  // namespace

// The delegated constructor runs first, so the lambda takes the raw pointer while the parameter
// still owns the document; the body then moves that ownership into document_. The view counts
// lines from 0 and the document from 1, hence line + 1.
TDocViewClipboard::TDocViewClipboard(std::shared_ptr<IKELMDocument> document, const QFont& font,
                                     QColor hit_background, QColor hit_text,
                                     TDocViewPosition selection_end,
                                     TDocViewPosition selection_start)
    : TDocViewClipboard([doc = document.get()](
                            int32_t line) { return doc ? doc->GetLine(line + 1) : std::string(); },
                        font, hit_background, hit_text, selection_end, selection_start) {
  document_ = std::move(document);  // held as long as the lines are read
  language_ = document_ ? document_->GetLanguage() : 0;
  // A selection past the document (a stale view) ends at its last line, so
  // a render never walks lines that are not there.
  const int32_t last = document_ ? document_->GetLineCount() - 1 : -1;
  if (start_.line < 0) start_ = {0, 0};
  if (end_.line > last) {
    end_.line = last < 0 ? 0 : last;
    int32_t columns = 0;
    for (const char c : lines_(end_.line)) {
      if (c == 0) break;
      const auto b = static_cast<unsigned char>(c);
      // The same bytes as in IsMarkupByte: the count must agree with the columns of the walk, or
      // the clamped end would miss the line end and the final break would be lost.
      if (!((b >= 2 && b <= 8) || b == 11 || b == 12 || b == 14 || b == 15)) ++columns;
    }
    end_.column = columns;
  }
}

// Takes the positions as given, without clamping, and leaves language_ at 0. The source is called
// at each render, so whatever it refers to must live as long as this object.
TDocViewClipboard::TDocViewClipboard(TDocViewLineSource lines, const QFont& font,
                                     QColor hit_background, QColor hit_text,
                                     TDocViewPosition selection_end,
                                     TDocViewPosition selection_start)
    : TDataObject(DocViewFormats(), nullptr, nullptr),
      lines_(std::move(lines)),
      font_name_(font.family()),
      font_size_(FontSize(font)),
      hit_background_(hit_background),
      hit_text_(hit_text),
      start_(selection_start),
      end_(selection_end) {}

void TDocViewClipboard::RenderFormat(QObject*, const TClipboardFormat& request, int32_t,
                                     TDragData& data) const {
  if (request.format == kFormatText) {
    // The engine's bytes and CR LF become the desktop's UTF-8 and LF; the
    // rich text keeps its own code page and line ends.
    QBuffer plain;
    plain.open(QIODevice::WriteOnly);
    WriteSelection(plain, TSelectionWriter::PlainText, lines_, start_, end_);
    const std::string text = ToExportText(plain.data().toStdString(), language_);
    data.stream().write(text.data(), static_cast<qint64>(text.size()));
  }
  else if (request.format == kFormatRichText)
    WriteRichText(data.stream(), lines_, start_, end_, font_name_, font_size_, hit_text_,
                  hit_background_);
}

}  // namespace KELMDocView
}  // namespace kelm
