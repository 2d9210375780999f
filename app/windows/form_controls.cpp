#include "app/windows/form_controls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <cmath>

namespace kelm {

TKELMComboBoxEx::TKELMComboBoxEx(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  if (lineEdit()) lineEdit()->installEventFilter(this);
}

bool TKELMComboBoxEx::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyPress && on_key && on_key(key)) return true;
  }
  return QComboBox::eventFilter(watched, event);
}

void TKELMDateTimeEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  // A modifier alone (the Shift of ":") changes nothing typed.
  if (event->key() >= Qt::Key_Shift && event->key() <= Qt::Key_ScrollLock) {
    QDateTimeEdit::keyPressEvent(event);
    return;
  }
  const bool digit = text.size() == 1 && text[0].isDigit();
  const bool separator = text.size() == 1 && (text[0] == ':' || text[0] == '.' || text[0] == '/' || text[0] == ' ');
  // A digit that filled its section moved on already: the separator typed
  // after it ("5" then ":") must not move on again.
  if (separator && moved_on_) {
    moved_on_ = false;
    typed_ = NoSection;
    event->accept();
    return;
  }
  const Section before = currentSection();
  if (digit && before != typed_) setSelectedSection(before);
  QDateTimeEdit::keyPressEvent(event);
  moved_on_ = digit && currentSection() != before;
  typed_ = digit && !moved_on_ ? currentSection() : NoSection;
}

void TKELMDateTimeEdit::mousePressEvent(QMouseEvent* event) {
  typed_ = NoSection;
  moved_on_ = false;
  QDateTimeEdit::mousePressEvent(event);
}

void TKELMDateTimeEdit::focusInEvent(QFocusEvent* event) {
  typed_ = NoSection;
  moved_on_ = false;
  QDateTimeEdit::focusInEvent(event);
}

TKELMDateTimePicker::TKELMDateTimePicker(QWidget* parent) : QTimeEdit(parent) {
  setDisplayFormat("H:mm");
  setTime(QTime(9, 0));
  connect(this, &QTimeEdit::timeChanged, this, [this](QTime t) {
    if (!on_change) return;
    try {
      on_change(t);
    } catch (...) {
      // a partial time while the user types is no error
    }
  });
}

double TKELMDateTimePicker::DayFraction() const {
  return time().msecsSinceStartOfDay() / 86400000.0;
}

void TKELMDateTimePicker::SetDayFraction(double value) {
  if (!std::isfinite(value)) value = 0.375;  // a damaged setting: the default 9:00
  double frac = value - std::floor(value);   // the date part is dropped
  int ms = static_cast<int>(std::lround(frac * 86400000.0));
  ms = (ms / 60000) * 60000;  // minutes, as the picker shows them
  if (ms >= 86400000) ms = 0;
  setTime(QTime::fromMSecsSinceStartOfDay(ms));
}

}  // namespace kelm
