/*
 * Paints strings one below the other, wrapped by word, with a filled circle before each; positions
 * are worked out afresh at each paint.
 */
#include "app/windows/bullet_list.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kelm {

TBulletList::TBulletList(QWidget* parent) : QWidget(parent) { resize(200, 200); }

void TBulletList::SetStrings(const QStringList& strings) {
  strings_ = strings;
  update();
}
void TBulletList::SetLineSpace(int n) {
  line_space_ = n;
  update();
}
void TBulletList::SetMargin(int n) {
  if (n < 10 || n > 255) return;
  margin_ = n;
  update();
}

// Steps in fives, never below 5: a height of 29 halves to 14.5, rounds to the even 14 and gives
// 10, where rounding up would give 15.
int TBulletList::BulletDiameter(int h) {
  const int r = static_cast<int>(std::nearbyint(h / 2.0));  // halves to even
  return std::max(5, (r / 5) * 5);
}

// The font's line height, as the height of "ABCdefg" is measured.
int TBulletList::TextHeight() const { return QFontMetrics(font()).height(); }

void TBulletList::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  const QColor colour =
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
  const int h = TextHeight();
  const int d = BulletDiameter(h);
  int y = 0;
  for (const QString& line : strings_) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRect(1, y + (h - d) / 2, d, d));
    p.setBrush(Qt::NoBrush);
    p.setPen(colour);
    const QRect box(margin_, y, std::max(0, width() - margin_), std::max(0, height() - y));
    QRect used;
    p.drawText(box, Qt::TextWordWrap, line, &used);
    // An empty string still takes one text height, so bullets cannot overlap. The extra space
    // counts whole text heights, not pixels.
    y += std::max(used.height(), h) + h * line_space_;
  }
}

}  // namespace kelm
