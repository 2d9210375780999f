// Printing of a found document: title, a bar, the lines with their hits
// highlighted, page numbers and a side caption.
#include <QDir>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <cmath>

#include "app/components/engine_text.h"
#include "app/components/kelm_document.h"
#include "app/components/kelm_exception.h"

namespace kelm {

namespace {

struct Run {
  QString text;
  bool hit;
};

// A display line as runs: byte 6 starts a hit, 2 ends it, 0 ends the line;
// bytes above 16 are text, the rest is dropped.
std::vector<Run> LineRuns(const std::string& line, int language) {
  std::vector<Run> runs;
  std::string text;
  bool hit = false;
  // Closes the run gathered so far under the current hit flag, so it has to be called before the
  // flag changes: "a", 6, "bc", 2, "d" gives "a" plain, "bc" as a hit and "d" plain.
  auto flush = [&] {
    if (!text.empty()) runs.push_back({FromEngineText(text, language), hit});
    text.clear();
  };
  for (char ch : line) {
    // Where char is signed, bytes from 128 up are negative and would fail the test for text below,
    // which would lose accented and multi-byte letters.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0) break;
    if (c == 6 || c == 2) {
      flush();
      hit = c == 6;
    } else if (c > 16) {
      text += ch;
    }
  }
  // Text after the last mark has nothing else to close it.
  flush();
  return runs;
}

void DrawSideCaption(QPainter& painter, const QRect& area, const QString& caption) {
  if (caption.isEmpty()) return;
  const double w = painter.fontMetrics().horizontalAdvance(caption);
  const double h = area.height();
  if (w <= 0 || h <= 0) return;
  QFont font = painter.font();
  font.setBold(true);
  // The size shrinks as the caption grows, so that a long one still fits the height: with h 1100
  // and w 500 it is 1100 / (500 / 1100 * 110) = 22 points. It never goes below 1, since a font
  // needs a positive size.
  font.setPointSize(std::max(1, static_cast<int>(std::lround(h / (w / h * 110)))));
  // The clip, font, pen and rotation set here must not reach the page's own text, which the caller
  // draws next with the same painter.
  painter.save();
  painter.setClipRect(area);
  painter.setFont(font);
  painter.setPen(QColor(0xF0, 0xF0, 0xF0));  // the colour of button faces
  painter.translate(area.topLeft());
  // After the turn the tops of the letters point right, so a baseline on the left edge puts them
  // inside the area.
  painter.rotate(90);  // runs downwards
  painter.drawText(0, 0, caption);
  painter.restore();
}

}  // namespace

QString DefaultPrintFileName(const QString& title) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  QString name;
  for (const QChar c : title.trimmed())
    // Characters that file choosers and other systems' disks refuse.
    name += (QString("/\\<>:\"|?*").contains(c) || c.category() == QChar::Other_Control) ? QChar(' ') : c;
  // Closes the gaps the replaced characters leave: "a: b/c" becomes "a b c", and a title of
  // nothing but refused characters becomes empty and is named "Document".
  name = name.simplified();
  if (name.isEmpty() || name == "." || name == "..") name = "Document";
  // Cut before ".pdf" is added, so a long title cannot lose the extension.
  if (name.size() > 120) name.truncate(120);
  return QDir(folder).filePath(name + ".pdf");
}

void PreparePrinter(QPrinter& printer, const QString& title) {
  // With a printer installed the settings stay as they are; without one the output goes to a PDF
  // file, so printing still has somewhere to go.
  if (!QPrinterInfo::availablePrinterNames().isEmpty()) return;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(DefaultPrintFileName(title));
}

std::unique_ptr<QPrintDialog> MakePrintDialog(QPrinter& printer, QWidget* parent) {
  auto dialog = std::make_unique<QPrintDialog>(&printer, parent);
  dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
  dialog->setOption(QAbstractPrintDialog::PrintShowPageSize, true);
  return dialog;
}

// False means only that the user cancelled the dialog; a print that fails throws EKELMException. A
// printer passed as target is used with the output its owner chose, while the local one goes
// through PreparePrinter before the dialog opens, so the dialog starts from those settings.
bool TDocument::Print(int options, const QFont& font, const TPrintMargins* margins, const TPrintColours* colours,
                      const QString& caption, QPrinter* target) {
  QPrinter fallback(QPrinter::HighResolution);
  QPrinter& printer = target ? *target : fallback;
  const QString title = FromEngineText(GetTitle(), language_);
  if (!target) PreparePrinter(printer, title);
  if (options & kPrintNoDialog) {
    printer.setCopyCount(1);
  } else {
    const std::unique_ptr<QPrintDialog> dialog = MakePrintDialog(printer);
    if (dialog->exec() != QDialog::Accepted) return false;
  }
  const TPrintMargins m = margins ? *margins : TPrintMargins{};
  TPrintColours c;
  // Colours from the caller win even when kPrintNoHighlight is set; the option only chooses
  // between the two defaults.
  if (colours) {
    c = *colours;
  } else if (options & kPrintNoHighlight) {
    c = {QColor(Qt::black), QColor(Qt::white)};
  } else {
    c = {QColor(Qt::black), QColor(Qt::yellow)};
  }
  if (!PrintPages(printer, font, m, c, caption)) {
    // Said, not swallowed: the dialog closed and nothing came out.
    const QString where = printer.outputFormat() == QPrinter::PdfFormat
                              ? QString("to \"%1\"").arg(QDir::toNativeSeparators(printer.outputFileName()))
                              : QString("on \"%1\"").arg(printer.printerName());
    throw EKELMException(
        QString("The document could not be printed %1. Check the printer, or print to a PDF file.").arg(where)
            .toStdString());
  }
  return true;
}

bool TDocument::PrintPages(QPrinter& printer, const QFont& font, const TPrintMargins& margins,
                           const TPrintColours& colours, const QString& caption) {
  printer.setDocName(FromEngineText(GetTitle(), language_));
  const int count = GetLineCount();
  QPainter painter;
  // Beginning on the printer also starts the first page, which is why newPage is called below only
  // from the second page on.
  if (!painter.begin(&printer)) return false;
  // Painter coordinates start at the printable area: the margins are
  // measured from the paper's edge, less the unprintable offset.
  const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
  const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
  const int res_x = printer.logicalDpiX(), res_y = printer.logicalDpiY();
  const int off_x = page.left() - paper.left(), off_y = page.top() - paper.top();
  // Margins are in inches, being multiplied by dots per inch: 0.5 at 600 dpi is 300 dots, and with
  // 100 dots of unprintable edge the text starts at 200.
  const int top = static_cast<int>(std::lround(res_y * margins.top)) - off_y;
  const int left = static_cast<int>(std::lround(res_x * margins.left)) - off_x;
  const int bottom = page.height() - static_cast<int>(std::lround(res_y * margins.bottom));
  const int right = page.width() - static_cast<int>(std::lround(res_x * margins.right));
  const QRect printable(0, 0, page.width(), page.height());
  const double mm_y = res_y / 25.4;

  painter.setFont(font);
  // Measured for the printer, not the screen, since the two differ in resolution and y counts
  // printer dots.
  const int line_height = QFontMetrics(font, &printer).height();
  int next = 1;
  int page_number = 0;
  // The second condition gives a document without lines one page, with its title and page number.
  // Lines count from 1, so the last one is count itself.
  while (next <= count || page_number == 0) {
    if (page_number > 0) printer.newPage();
    ++page_number;
    DrawSideCaption(painter, printable, caption);
    int y = top;
    if (page_number == 1) {
      QFont title_font = font;
      title_font.setBold(true);
      title_font.setPointSizeF(font.pointSizeF() + 2);
      painter.setFont(title_font);
      painter.setPen(Qt::black);
      const QFontMetrics tm(title_font, &printer);
      // drawText takes the baseline, so the ascent is added to make y the top of the row; the text
      // lines below do the same.
      painter.drawText(left, y + tm.ascent(), FromEngineText(GetTitle(), language_));
      y += tm.height() + 3;
      // Half a millimetre high but at least one dot, so the bar shows at low resolutions too: at
      // 600 dpi it is 12 dots.
      painter.fillRect(QRect(left, y, right - left, std::max(1, static_cast<int>(std::lround(mm_y * 0.5)))),
                       Qt::black);
      y += static_cast<int>(std::lround(mm_y * 2));
      painter.setFont(font);
    }
    const QFontMetrics fm(font, &printer);
    // A row that starts above this limit ends above bottom - line_height, where the page number's
    // row begins, so the two cannot overlap.
    while (next <= count && y < bottom - 2 * line_height) {
      int x = left;
      for (const Run& run : LineRuns(GetLine(next), language_)) {
        // The same width sizes the highlight and moves x on, so the next run starts exactly where
        // this background ends.
        const int w = fm.horizontalAdvance(run.text);
        if (run.hit) {
          painter.fillRect(QRect(x, y, w, fm.height()), colours.hit_background);
          painter.setPen(colours.hit_text);
        } else {
          painter.setPen(Qt::black);
        }
        painter.drawText(x, y + fm.ascent(), run.text);
        x += w;
      }
      y += fm.height();
      ++next;
    }
    painter.setPen(Qt::black);
    painter.drawText(QRect(left, bottom - line_height, right - left, line_height), Qt::AlignHCenter | Qt::AlignVCenter,
                     QString::number(page_number));
  }
  // The painter is ended before the state is read, so that an error in finishing the job counts as
  // a failure as well.
  return painter.end() && printer.printerState() != QPrinter::Error;
}

}  // namespace kelm
