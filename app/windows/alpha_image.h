// A picture blended with its per-pixel alpha over whatever lies behind it;
// the composition is kept until the picture or the size changes.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace kelm {

class TAlphaImage : public QWidget {
  Q_OBJECT
 public:
  explicit TAlphaImage(QWidget* parent = nullptr);

  const QPixmap& Picture() const { return picture_; }
  void SetPicture(const QPixmap& picture);
  bool Center() const { return center_; }
  void SetCenter(bool on);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool on);
  // The picture's place: at the origin, or centred.
  QRect PictureRect() const;
  // Whether the control covers its area itself (no parent background).
  bool Opaque() const { return opaque_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void PictureChanged();
  QPixmap picture_;
  QImage composition_;  // the picture ready to blend
  bool up_to_date_ = false;
  bool center_ = false, transparent_ = false, auto_size_ = false, opaque_ = false;
};

}  // namespace kelm
