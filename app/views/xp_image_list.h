// TXPImageList: an image list that picks one of four bitmap strips by the
// display's colour depth, and draws 32-bit images with alpha over whatever
// lies behind them (DrawAlphaBitmap), with a grey strip for disabled images.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <cstdint>

class QPainter;

namespace kelm {

// Alpha 0 gives the background, 255 the foreground; between them the
// background moves toward the foreground by alpha/255, rounded half to even.
uint8_t AlphaBlendChannel(int foreground, int background, int alpha);

// Modes of DrawAlphaBitmap.
constexpr int kAlphaNormal = 0;    // blended over the background colour
constexpr int kAlphaDisabled = 1;  // grey, blended over the background colour
constexpr int kAlphaShadow = 2;    // the shadow colour with the image's alpha
constexpr int kAlphaOver = 3;      // blended over the target's own pixels

// Draws columns first_column .. first_column + width - 1 of graphic into
// target (made or resized to width x the graphic's height, 24 bits a pixel
// in effect: its alpha is opaque). width -1: the graphic's width. A graphic
// without an alpha channel is drawn plainly over the background colour.
void DrawAlphaBitmap(const QImage& graphic, QColor background, QImage& target, QColor shadow, int mode,
                     int width = -1, int first_column = 0);

enum class TXPImageListImageType { ilAuto, il16Color, il256Color, ilHighColor, ilXP, ilSimulateXP };

// The four strips: 4, 8, 24 and 32 bits a pixel (the last with alpha).
struct TXPImageListResources {
  QImage Color16, Color256, Color24, Color32Alpha;
};

class TXPImageList {
 public:
  TXPImageList(int width = 16, int height = 16) : width_(width), height_(height) {}

  const TXPImageListResources& Resources() const { return resources_; }
  void SetResources(const TXPImageListResources& resources);
  TXPImageListImageType ImageType() const { return type_; }
  void SetImageType(TXPImageListImageType type);
  QColor BackgroundColor() const { return background_; }
  void SetBackgroundColor(QColor colour) { background_ = colour; }
  // The screen depth ilAuto chooses by (bits a pixel); the primary screen's
  // when not set.
  void SetScreenDepthForTesting(int bits) { screen_depth_ = bits; }

  // The type actually built; ilAuto when nothing could be built.
  TXPImageListImageType BuiltType() const { return built_; }
  int Count() const;
  // Image i as the list holds it (with its mask applied as transparency).
  QImage Image(int i) const;
  // Image i of the disabled strip (ilSimulateXP only; else a null image).
  QImage DisabledImage(int i) const;
  // Draws image i; ilSimulateXP blends over what the painter's device shows.
  void Draw(QPainter& painter, int i, int x, int y, bool enabled) const;

 private:
  void Rebuild();
  int ScreenDepth() const;

  int width_, height_;
  TXPImageListResources resources_;
  TXPImageListImageType type_ = TXPImageListImageType::ilAuto;
  TXPImageListImageType built_ = TXPImageListImageType::ilAuto;
  QColor background_ = QColor(0xF0, 0xF0, 0xF0);  // button face
  int screen_depth_ = 0;
  QImage strip_;     // the images as built
  QImage disabled_;  // ilSimulateXP: the disabled strip
};

}  // namespace kelm
