#include "app/windows/alpha_image.h"

#include <QPainter>

namespace kelm {

TAlphaImage::TAlphaImage(QWidget* parent) : QWidget(parent) { resize(105, 105); }

QRect TAlphaImage::PictureRect() const {
  QRect r(0, 0, picture_.width(), picture_.height());
  if (center_) r.translate((width() - picture_.width()) / 2, (height() - picture_.height()) / 2);
  return r;
}

void TAlphaImage::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  PictureChanged();
}
void TAlphaImage::SetCenter(bool on) {
  center_ = on;
  PictureChanged();
}
void TAlphaImage::SetTransparent(bool on) {
  transparent_ = on;
  PictureChanged();
}
void TAlphaImage::SetAutoSize(bool on) {
  auto_size_ = on;
  PictureChanged();
}

void TAlphaImage::PictureChanged() {
  if (auto_size_ && picture_.width() > 0 && picture_.height() > 0) resize(picture_.size());
  const bool picture_transparent = transparent_ || picture_.hasAlphaChannel();
  opaque_ = !picture_.isNull() && !picture_transparent && PictureRect().contains(rect());
  setAttribute(Qt::WA_OpaquePaintEvent, opaque_);
  up_to_date_ = false;
  update();
}

void TAlphaImage::resizeEvent(QResizeEvent*) {
  up_to_date_ = false;
  update();
}

// The widget is not opaque unless the picture covers it: Qt has painted the
// parent's background under it already, and the picture is composited over
// that with its alpha.
void TAlphaImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  if (!up_to_date_) {
    composition_ = picture_.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    up_to_date_ = true;
  }
  QPainter p(this);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(PictureRect(), composition_);
}

}  // namespace kelm
