// The splash window of the start: borderless, on top, centred, showing the
// picture resource blended over the screen behind it, with the version.
#pragma once

#include <QImage>
#include <QWidget>

namespace kelm {

class TSplashForm : public QWidget {
  Q_OBJECT
 public:
  explicit TSplashForm(QWidget* parent = nullptr);
  // Composes the picture over the screen area where the window will stand.
  void LoadPicture(const QImage& picture);
  // Draws the version text on the composed picture.
  void PaintSplash(QPainter& canvas);
  const QImage& Composed() const { return bitmap_; }
  // The version shown (the running program's short form).
  QString VersionText() const;

  // The text's box and colour on the picture.
  static QRect VersionRect() { return QRect(QPoint(35, 140), QPoint(485, 325)); }
  static QColor VersionColour() { return QColor(88, 118, 186); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage bitmap_;
};

// true: the one splash window is made and shown; false: it is freed.
void ShowSplash(bool show);
TSplashForm* SplashWindow();

}  // namespace kelm
