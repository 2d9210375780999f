// Made once: draws the splash and About pictures (ARGB PNGs with soft,
// transparent corners) that the program carries as resources. Built and run
// by make_pictures; the PNGs are committed.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// The gradient runs between the rectangle's own top corners, so both colours are reached in full
// at any width.
static void Band(QPainter& p, const QRectF& r) {
  QLinearGradient g(r.topLeft(), r.topRight());
  g.setColorAt(0, QColor(0x1d, 0x3f, 0x7a));
  g.setColorAt(1, QColor(0x58, 0x76, 0xba));
  p.fillRect(r, g);
}

// Draws a ring and a handle. The handle starts 0.72 r from the centre on both axes, about 1.02 r
// along the diagonal, so it meets the ring's line; with r = 20 it runs from offset 14.4 to 32.
static void Glass(QPainter& p, QPointF c, double r, double w) {
  p.setPen(QPen(Qt::white, w, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, r, r);
  p.drawLine(c + QPointF(r * 0.72, r * 0.72), c + QPointF(r * 1.6, r * 1.6));
}

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QImage splash(520, 340, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; this fill is what makes the area outside the card
  // transparent.
  splash.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the image before the image
    // is saved.
    QPainter p(&splash);
    p.setRenderHint(QPainter::Antialiasing);
    // Eight faint shapes are laid over each other, the largest first. The outermost rim is covered
    // once and the middle eight times, which makes the edge fade. At i = 8 the shape spans x 6 to
    // 514 and y 8 to 334, still inside the image.
    for (int i = 8; i > 0; --i) {  // soft shadow
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 10));
      p.drawRoundedRect(QRectF(6 + 4 - i / 2.0, 6 + 6 - i / 2.0, 500 + i, 318 + i), 18 + i, 18 + i);
    }
    QPainterPath card;
    card.addRoundedRect(QRectF(6, 6, 500, 318), 18, 18);
    // The band is a plain rectangle; the clip gives it the card's round corners. It stays in force
    // for the rest of this block.
    p.setClipPath(card);
    p.fillRect(QRectF(6, 6, 500, 318), Qt::white);
    Band(p, QRectF(6, 6, 500, 114));
    p.setPen(Qt::white);
    QFont title("DejaVu Sans", 24, QFont::Bold);
    p.setFont(title);
    p.drawText(QPointF(36, 76), "KELM:email.search");
    p.setFont(QFont("DejaVu Sans", 11));
    p.setPen(QColor(0xdf, 0xe7, 0xf7));
    p.drawText(QPointF(38, 104), "Find any message in your mail in seconds");
    Glass(p, QPointF(450, 58), 20, 6);
    p.setPen(QColor(0x7a, 0x86, 0x9e));
    p.setFont(QFont("DejaVu Sans", 8));
    p.drawText(QPointF(36, 306), "Starting up...");
  }
  splash.save("splash.png");
  QImage header(400, 64, QImage::Format_ARGB32_Premultiplied);
  header.fill(Qt::transparent);
  {
    QPainter p(&header);
    p.setRenderHint(QPainter::Antialiasing);
    Band(p, QRectF(0, 0, 400, 64));
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 19, QFont::Bold));
    p.drawText(QPointF(16, 42), "KELM:email.search");
    Glass(p, QPointF(352, 28), 12, 4);
  }
  header.save("header.png");
  return 0;
}
