/*
 * An event filter on the application catches tooltip events and shows the widget's own tooltip
 * text in a single label window that is reused from hint to hint. A tooltip event passes from the
 * filter's Show to ActivateHint, which has PlaceHint fit the rectangle to the screen and
 * HintAnimation choose the effect. The filter remembers which widget owns the hint and runs one
 * timer for its lifetime; hiding clears both. InstallHintWindow needs the application object, and
 * the window itself is made at the first tooltip, so ApplicationHintWindow returns null until
 * then.
 */
#include "app/windows/kelm_hint_window.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

namespace kelm {

QRect PlaceHint(QRect r, const QRect& desktop) {
  r.setBottom(r.bottom() + 4);
  // Right and bottom are corrected first and left and top last, so a hint larger than the desktop
  // keeps its top left corner in view. On a desktop from 0 to 1919, a hint 200 wide at 1900 ends
  // at 2099 and is moved to start at 1720.
  if (r.bottom() > desktop.bottom()) r.moveBottom(desktop.bottom());
  if (r.right() > desktop.right()) r.moveRight(desktop.right());
  if (r.left() < desktop.left()) r.moveLeft(desktop.left());
  if (r.top() < desktop.top()) r.moveTop(desktop.top());
  return r;
}

THintAnimation HintAnimation(qint64 ms_since_last, int text_length, bool animate_tooltips,
                             bool fade_tooltips, int hint_top, int cursor_y) {
  if (ms_since_last < 250 || text_length >= 100 || !animate_tooltips) return THintAnimation::None;
  if (fade_tooltips) return THintAnimation::Fade;
  return hint_top >= cursor_y ? THintAnimation::SlideDown : THintAnimation::SlideUp;
}

namespace {

// Takes the tooltip events of every widget to the hint window, and hides the
// hint when the mouse leaves its widget, a key or button is pressed, or the
// hint has been up for its time.
class THintFilter : public QObject {
 public:
  explicit THintFilter(QObject* parent) : QObject(parent) {
    hide_.setSingleShot(true);
    connect(&hide_, &QTimer::timeout, this, [this] { Hide(); });
  }
  TKELMHintWindow* window() { return window_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ToolTip: {
        // A widget without a tooltip of its own may show one per item (views,
        // headers): those it shows itself.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Returning false lets the event go on to the widget.
        if (!widget || widget->toolTip().isEmpty()) return false;
        Show(widget, static_cast<QHelpEvent*>(event)->globalPos());
        return true;  // the platform's tooltip stays away
      }
      case QEvent::Leave:
        if (watched == owner_) Hide();
        break;
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::Wheel:
      case QEvent::WindowDeactivate:
        // These events hide the hint whichever widget receives them, and the false returned below
        // still delivers them.
        Hide();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Show(QWidget* widget, QPoint at) {
    const QString text = widget->toolTip();
    if (!window_) window_ = new TKELMHintWindow;
    // A repeated event for the same widget and text leaves the visible hint alone, so it neither
    // animates again nor gets more time.
    if (window_->isVisible() && owner_ == widget && window_->text() == text) return;
    owner_ = widget;
    window_->setText(text);
    window_->adjustSize();
    // Below the cursor's hot spot, as the platform places tooltips.
    window_->ActivateHint(QRect(at + QPoint(0, 20), window_->sizeHint()), text);
    // Without a duration set on the widget, longer texts stay longer: 50 characters give 10000 +
    // 40 * 50 = 12000 ms.
    hide_.start(widget->toolTipDuration() > 0 ? widget->toolTipDuration()
                                               : 10000 + 40 * static_cast<int>(text.size()));
  }
  void Hide() {
    hide_.stop();
    owner_ = nullptr;
    if (window_) window_->hide();
  }

  QPointer<TKELMHintWindow> window_;
  // Becomes null by itself when the widget is destroyed, so the comparisons with it stay valid.
  QPointer<QWidget> owner_;
  QTimer hide_;
};

QPointer<THintFilter>& Filter() {
  // The application owns the filter; this pointer turns null when the application deletes it, and
  // a later install can then make a new one.
  static QPointer<THintFilter> filter;
  return filter;
}

}  // namespace

void InstallHintWindow() {
  if (Filter() || !qApp) return;
  Filter() = new THintFilter(qApp);
  qApp->installEventFilter(Filter());
}

TKELMHintWindow* ApplicationHintWindow() { return Filter() ? Filter()->window() : nullptr; }

TKELMHintWindow::TKELMHintWindow(QWidget* parent)
    : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setForegroundRole(QPalette::ToolTipText);
  setBackgroundRole(QPalette::ToolTipBase);
  setAutoFillBackground(true);
  setMargin(2);
  setWordWrap(true);
}

void TKELMHintWindow::ActivateHint(QRect rect, const QString& hint) {
  setText(hint);
  // The centre decides the screen, so a hint across two monitors is held on the one with its
  // middle. A centre outside all screens falls back to the primary one.
  QScreen* screen = QGuiApplication::screenAt(rect.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect desktop = screen ? screen->availableGeometry() : rect;
  rect = PlaceHint(rect, desktop);
  setGeometry(rect);
  // The first hint has no earlier time to measure from and counts as long ago, so it may animate.
  const qint64 since = since_last_.isValid() ? since_last_.elapsed() : 1 << 30;
  since_last_.restart();
  // The top is taken after placement: a hint pushed above the cursor by the desktop's lower edge
  // slides up.
  last_ = HintAnimation(
      since, static_cast<int>(hint.size()), QApplication::isEffectEnabled(Qt::UI_AnimateTooltip),
      QApplication::isEffectEnabled(Qt::UI_FadeTooltip), rect.top(), QCursor::pos().y());
  if (last_ == THintAnimation::Fade) {
    // Made transparent before show(), so the hint does not flash. The animation has no start value
    // and therefore begins at this opacity.
    setWindowOpacity(0.0);
    auto* a = new QPropertyAnimation(this, "windowOpacity", this);
    a->setDuration(100);
    a->setEndValue(1.0);
    a->start(QAbstractAnimation::DeleteWhenStopped);
  } else if (last_ != THintAnimation::None) {
    auto* a = new QPropertyAnimation(this, "geometry", this);
    a->setDuration(100);
    // Sliding starts from a strip one pixel high, at the top edge when going down and at the
    // bottom edge when going up, and grows to the full rectangle.
    const QRect start = last_ == THintAnimation::SlideDown
                            ? QRect(rect.topLeft(), QSize(rect.width(), 1))
                            : QRect(rect.bottomLeft(), QSize(rect.width(), 1));
    a->setStartValue(start);
    a->setEndValue(rect);
    a->start(QAbstractAnimation::DeleteWhenStopped);
  }
  show();
  raise();
  update();
}

}  // namespace kelm
