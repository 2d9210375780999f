// Word-wrapped lines, each after a round bullet.
#pragma once

#include <QStringList>
#include <QWidget>

namespace kelm {

class TBulletList : public QWidget {
  Q_OBJECT
 public:
  explicit TBulletList(QWidget* parent = nullptr);

  const QStringList& Strings() const { return strings_; }
  void SetStrings(const QStringList& strings);
  int LineSpace() const { return line_space_; }
  void SetLineSpace(int n);
  int Margin() const { return margin_; }
  // 10 to 255; other values are ignored.
  void SetMargin(int n);

  // The bullet's diameter for a text height h.
  static int BulletDiameter(int text_height);
  // The text height the bullets follow ("ABCdefg" in the control's font).
  int TextHeight() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QStringList strings_;
  int line_space_ = 0;
  int margin_ = 20;
};

}  // namespace kelm
