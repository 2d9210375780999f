/*
 * Blends images with alpha onto opaque pixels and keeps a horizontal strip of equal-width images
 * chosen by type or by screen depth. Setting the resources or the type runs Rebuild, which fills
 * the strip, and for ilSimulateXP a grey disabled one, through DrawAlphaBitmap and Masked. Draw
 * then cuts one image out of a strip, or blends it afresh from the 32-bit resource. The background
 * colour and test depth don't trigger a rebuild themselves, so set them before the resources or
 * type.
 */
#include "app/views/xp_image_list.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace kelm {

// The step is signed, so one formula serves both directions: foreground 200 over background 100 at
// alpha 128 gives a step of -50.196, rounded to -50, and a result of 150.
uint8_t AlphaBlendChannel(int foreground, int background, int alpha) {
  if (alpha == 0) return static_cast<uint8_t>(background);
  if (alpha == 255) return static_cast<uint8_t>(foreground);
  const double step = alpha / 255.0 * 100.0 * (background - foreground) / 100.0;
  return static_cast<uint8_t>(background - static_cast<int>(std::nearbyint(step)));  // default mode: half to even
}

void DrawAlphaBitmap(const QImage& graphic, QColor background, QImage& target, QColor shadow, int mode, int width,
                     int first_column) {
  if (width == -1) width = graphic.width();
  width = std::max(width, 0);
  // An existing target is converted and cropped or extended instead of replaced, because
  // kAlphaOver reads its pixels.
  if (target.isNull() || target.width() != width || target.height() != graphic.height() ||
      target.format() != QImage::Format_RGB32)
    target = target.isNull() ? QImage(width, graphic.height(), QImage::Format_RGB32)
                             : target.convertToFormat(QImage::Format_RGB32).copy(0, 0, width, graphic.height());
  // Without alpha there is nothing to blend, so mode and shadow have no effect here.
  if (!graphic.hasAlphaChannel()) {
    target.fill(background);
    QPainter p(&target);
    p.drawImage(0, 0, graphic, first_column, 0, width, graphic.height());
    return;
  }
  // ARGB32 keeps colours unmultiplied by alpha, which the blend formula relies on.
  const QImage src = graphic.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < src.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(y));
    for (int c = 0; c < width; ++c) {
      const int sx = first_column + c;
      // Columns outside the graphic count as fully transparent, so they show what lies under them.
      const QRgb s = sx >= 0 && sx < src.width() ? in[sx] : 0;
      const int a = qAlpha(s);
      int r = qRed(s), g = qGreen(s), b = qBlue(s);
      QColor under = background;
      switch (mode) {
        case kAlphaDisabled: {
          // The average is lightened by 40 and capped: (100, 150, 200) becomes 150 + 40 = 190.
          const int grey = std::min(255, (r + g + b) / 3 + 40);
          r = g = b = grey;
          break;
        }
        case kAlphaShadow:
          r = shadow.red(), g = shadow.green(), b = shadow.blue();
          break;
        case kAlphaOver:
          under = QColor::fromRgb(out[c]);
          break;
        default:
          break;
      }
      out[c] = qRgb(AlphaBlendChannel(r, under.red(), a), AlphaBlendChannel(g, under.green(), a),
                    AlphaBlendChannel(b, under.blue(), a));
    }
  }
}

void TXPImageList::SetResources(const TXPImageListResources& resources) {
  resources_ = resources;
  Rebuild();
}

void TXPImageList::SetImageType(TXPImageListImageType type) {
  type_ = type;
  Rebuild();
}

int TXPImageList::ScreenDepth() const {
  if (screen_depth_ > 0) return screen_depth_;
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->depth() : 24;
}

namespace {

// A strip with its top-left colour made transparent, as a masked list holds it.
QImage Masked(const QImage& strip) {
  QImage out = strip.convertToFormat(QImage::Format_ARGB32);
  if (out.isNull()) return out;
  // Alpha is forced opaque on both sides, so the comparison is by colour alone. Every pixel of
  // that colour becomes transparent, inside the picture too.
  const QRgb mask = out.pixel(0, 0) | 0xFF000000u;
  for (int y = 0; y < out.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((row[x] | 0xFF000000u) == mask) row[x] = 0;
  }
  return out;
}

}  // namespace

void TXPImageList::Rebuild() {
  // The choice goes into a local, so type_ stays ilAuto and the next rebuild chooses again.
  TXPImageListImageType type = type_;
  if (type == TXPImageListImageType::ilAuto) {
    // The system's own alpha lists (ilXP) need a desktop theme manifest,
    // which no Linux program has: the choice goes by depth.
    const int bits = ScreenDepth();
    // A missing strip falls through to the next poorer one: at depth 24 with only Color16 set, the
    // result is il16Color.
    if (bits > 15 && !resources_.Color32Alpha.isNull())
      type = TXPImageListImageType::ilSimulateXP;
    else if (bits > 15 && !resources_.Color24.isNull())
      type = TXPImageListImageType::ilHighColor;
    else if (bits > 7 && !resources_.Color256.isNull())
      type = TXPImageListImageType::il256Color;
    else if (bits > 3 && !resources_.Color16.isNull())
      type = TXPImageListImageType::il16Color;
    else
      return;
  }
  // Cleared first, so that a disabled strip exists only after an ilSimulateXP build.
  disabled_ = QImage();
  switch (type) {
    case TXPImageListImageType::ilXP:
      strip_ = resources_.Color32Alpha.convertToFormat(QImage::Format_ARGB32);
      break;
    case TXPImageListImageType::ilSimulateXP: {
      QImage normal;
      DrawAlphaBitmap(resources_.Color32Alpha, background_, normal, QColor(), kAlphaNormal);
      strip_ = Masked(normal);
      DrawAlphaBitmap(resources_.Color32Alpha, background_, disabled_, QColor(), kAlphaDisabled);
      break;
    }
    case TXPImageListImageType::il16Color: strip_ = Masked(resources_.Color16); break;
    case TXPImageListImageType::il256Color: strip_ = Masked(resources_.Color256); break;
    case TXPImageListImageType::ilHighColor: strip_ = Masked(resources_.Color24); break;
    default: return;
  }
  built_ = type;
}

// Integer division drops a partial image at the end: a strip 40 wide with width 16 holds 2.
int TXPImageList::Count() const { return width_ > 0 ? strip_.width() / width_ : 0; }

QImage TXPImageList::Image(int i) const {
  if (i < 0 || i >= Count()) return QImage();
  return strip_.copy(i * width_, 0, width_, height_);
}

QImage TXPImageList::DisabledImage(int i) const {
  if (disabled_.isNull() || i < 0 || i >= Count()) return QImage();
  return disabled_.copy(i * width_, 0, width_, height_);
}

void TXPImageList::Draw(QPainter& painter, int i, int x, int y, bool enabled) const {
  if (i < 0 || i >= Count()) return;
  // For these types enabled makes no difference.
  if (built_ != TXPImageListImageType::ilSimulateXP) {
    painter.drawImage(x, y, Image(i));
    return;
  }
  if (!enabled) {
    painter.drawImage(x, y, DisabledImage(i));
    return;
  }
  // What lies under the image, then the image blended over it.
  QImage scratch(width_, height_, QImage::Format_RGB32);
  // This fill remains when the device is neither a QImage nor a QPixmap; the image is then blended
  // over the background colour.
  scratch.fill(background_);
  if (auto* device = dynamic_cast<QImage*>(painter.device()))
    scratch = device->copy(x, y, width_, height_).convertToFormat(QImage::Format_RGB32);
  else if (auto* pixmap = dynamic_cast<QPixmap*>(painter.device()))
    scratch = pixmap->copy(x, y, width_, height_).toImage().convertToFormat(QImage::Format_RGB32);
  // Takes the 32-bit resource, not strip_, whose pixels are already blended with the background
  // colour.
  DrawAlphaBitmap(resources_.Color32Alpha, background_, scratch, QColor(), kAlphaOver, width_, i * width_);
  painter.drawImage(x, y, scratch);
}

}  // namespace kelm
