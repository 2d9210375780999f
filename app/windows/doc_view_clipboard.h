// The document view's copy: a data object over the shown document and the
// selection that renders the selected part of the display lines, as plain
// text and as rich text in which the hits keep their colours, when a
// consumer asks.
#pragma once

#include <QColor>
#include <QFont>
#include <functional>
#include <memory>
#include <string>

#include "app/windows/data_object.h"

class QIODevice;

namespace kelm {

class IKELMDocument;

// A place in the view: line from 0, column in the line text (markup bytes
// take no column).
struct TDocViewPosition {
  int32_t line = 0;
  int32_t column = 0;
};

// The raw display line n of the view (from 0), markup included.
using TDocViewLineSource = std::function<std::string(int32_t line)>;

enum class TSelectionWriter { PlainText, RichText };
// Writes the selection from start to end (ordered) into the stream.
void WriteSelection(QIODevice& stream, TSelectionWriter writer, const TDocViewLineSource& lines,
                    TDocViewPosition start, TDocViewPosition end);
// The whole rich text of a selection (header, colour table, lines, close).
void WriteRichText(QIODevice& stream, const TDocViewLineSource& lines, TDocViewPosition start,
                   TDocViewPosition end, const QString& font_name, int font_size, QColor hit_text,
                   QColor hit_background);

namespace KELMDocView {

class TDocViewClipboard : public TDataObject {
  Q_OBJECT
 public:
  // Holds the document until the clipboard lets go of the object.
  TDocViewClipboard(std::shared_ptr<IKELMDocument> document, const QFont& font,
                    QColor hit_background, QColor hit_text, TDocViewPosition selection_end,
                    TDocViewPosition selection_start);
  // The same over any line source (the view's own lines).
  TDocViewClipboard(TDocViewLineSource lines, const QFont& font, QColor hit_background,
                    QColor hit_text, TDocViewPosition selection_end,
                    TDocViewPosition selection_start);

 protected:
  void RenderFormat(QObject* source, const TClipboardFormat& request, int32_t row,
                    TDragData& data) const override;

 private:
  std::shared_ptr<IKELMDocument> document_;
  TDocViewLineSource lines_;
  QString font_name_;
  int font_size_;
  QColor hit_background_, hit_text_;
  TDocViewPosition start_, end_;
  int language_ = 0;  // of the document: the code page of its lines
};

}  // namespace KELMDocView
}  // namespace kelm
