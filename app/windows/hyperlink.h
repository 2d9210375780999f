// A focusable text link: blue, underlined while the mouse is over it,
// clicked with the mouse or Space, sized to its caption.
#pragma once

#include <QWidget>

namespace kelm {

class THyperlink : public QWidget {
  Q_OBJECT
 public:
  explicit THyperlink(QWidget* parent = nullptr);

  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool on);
  bool HotTrack = true;  // stored only: the underline follows the mouse in every case
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool on);
  bool MouseOver() const { return over_; }
  // The size the caption needs: measured (word-wrapped in the current
  // width when WordWrap) plus 2 each way.
  QSize AutoSizeFor() const;
  // In a layout: the auto size, else the size it was given.
  QSize sizeHint() const override;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void AdjustSize();
  QString caption_;
  bool auto_size_ = true;
  bool word_wrap_ = false;
  bool over_ = false;
};

}  // namespace kelm
