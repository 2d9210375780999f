/*
 * Draws and runs a clickable text link. Changes to the caption, wrapping or auto size go through
 * AdjustSize, which resizes the widget to AutoSizeFor and tells any layout. Mouse and focus events
 * only change what paintEvent draws, and both Space and a left click end in the clicked signal.
 */
#include "app/windows/hyperlink.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace kelm {

THyperlink::THyperlink(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background with this attribute, so paintEvent must fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::PointingHandCursor);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, Qt::blue);
  setPalette(p);
  setFocusPolicy(Qt::StrongFocus);
  resize(65, 17);
}

void THyperlink::SetCaption(const QString& caption) {
  caption_ = caption;
  AdjustSize();
  update();
}

// Switching it off keeps the present size; switching it on resizes at once.
void THyperlink::SetAutoSize(bool on) {
  auto_size_ = on;
  AdjustSize();
}

void THyperlink::SetWordWrap(bool on) {
  word_wrap_ = on;
  AdjustSize();
  update();
}

// With word wrap the current width decides where lines break, so the result depends on the width
// set before the call. A caption measured as 80 by 15 gives 82 by 17, which leaves the one-pixel
// margin that paintEvent draws inside.
QSize THyperlink::AutoSizeFor() const {
  const QFontMetrics fm(font());
  const int flags = Qt::TextExpandTabs | (word_wrap_ ? Qt::TextWordWrap : Qt::TextSingleLine);
  const QRect bounds(0, 0, word_wrap_ ? width() : 100000, 100000);
  const QRect r = fm.boundingRect(bounds, flags, caption_);
  return QSize(r.width() + 2, r.height() + 2);
}

void THyperlink::AdjustSize() {
  if (!auto_size_) return;
  resize(AutoSizeFor());
  updateGeometry();  // a layout that holds the link asks its size again
}

QSize THyperlink::sizeHint() const { return auto_size_ ? AutoSizeFor() : size(); }

void THyperlink::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  QFont f = font();
  f.setUnderline(over_);
  p.setFont(f);
  p.setPen(palette().color(QPalette::WindowText));
  // The single-line rectangle is far wider than the widget, so a long caption is cut at the
  // widget's edge.
  if (word_wrap_)
    p.drawText(rect().adjusted(1, 1, -1, -1), Qt::TextWordWrap | Qt::TextExpandTabs, caption_);
  else
    p.drawText(QRect(1, 1, 100000, height()), Qt::TextSingleLine | Qt::TextExpandTabs, caption_);
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
  }
}

void THyperlink::enterEvent(QEnterEvent*) {
  over_ = true;
  update();
}
void THyperlink::leaveEvent(QEvent*) {
  over_ = false;
  update();
}
// The focus frame is drawn only while hasFocus() is true, so both changes need a repaint.
void THyperlink::focusInEvent(QFocusEvent*) { update(); }
void THyperlink::focusOutEvent(QFocusEvent*) { update(); }

void THyperlink::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space) {
    e->accept();
    emit clicked();
    return;
  }
  // Other keys go to the base class, which leaves them for the parent, so a dialog still gets its
  // Escape and Enter.
  QWidget::keyPressEvent(e);
}

// Dragging off the link before letting go of the button cancels the click.
void THyperlink::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

}  // namespace kelm
