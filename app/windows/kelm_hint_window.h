// The application's hint window: kept inside the desktop, shown top-most
// without activation, animated when the system animates tooltips.
#pragma once

#include <QElapsedTimer>
#include <QLabel>

namespace kelm {

class TKELMHintWindow;

// The hint's rectangle: 4 pixels taller, then held inside the desktop.
QRect PlaceHint(QRect rect, const QRect& desktop);

enum class THintAnimation { None, Fade, SlideDown, SlideUp };
// How a hint is shown: animated only when at least 250 ms passed since the
// last one, the text is shorter than 100 characters and the system's
// tooltip animation is on; fading when its fade setting is on, else sliding
// down when the hint's top is at or below the cursor.
THintAnimation HintAnimation(qint64 ms_since_last, int text_length, bool animate_tooltips,
                             bool fade_tooltips, int hint_top, int cursor_y);

// Makes TKELMHintWindow the application's hint window: tooltips of every
// widget are shown by it instead of the platform's tooltip (once per process;
// needs the application to exist).
void InstallHintWindow();
// The application's hint window once installed, else null.
TKELMHintWindow* ApplicationHintWindow();

class TKELMHintWindow : public QLabel {
  Q_OBJECT
 public:
  explicit TKELMHintWindow(QWidget* parent = nullptr);
  void ActivateHint(QRect rect, const QString& hint);
  THintAnimation last_animation() const { return last_; }

 private:
  QElapsedTimer since_last_;
  THintAnimation last_ = THintAnimation::None;
};

}  // namespace kelm
