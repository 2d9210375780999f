// Controls that mend the keyboard and notification handling of the widget
// library for the program's forms: the index box of the main window, whose
// typed keys reach the box's own key handling (and so the form's) first; the
// time picker of the Options dialog, whose change handling never lets an
// exception out; the date and time boxes of the advanced search, where a
// time is typed as "5:38".
#pragma once

#include <QComboBox>
#include <QDateTimeEdit>
#include <QTimeEdit>
#include <functional>

namespace kelm {

class TKELMComboBoxEx : public QComboBox {
  Q_OBJECT
 public:
  explicit TKELMComboBoxEx(QWidget* parent = nullptr);
  // The box's own key handler: true takes the key (the edit never sees it).
  std::function<bool(QKeyEvent*)> on_key;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class TKELMDateTimePicker : public QTimeEdit {
  Q_OBJECT
 public:
  explicit TKELMDateTimePicker(QWidget* parent = nullptr);
  // Runs on each change of the time; an exception is swallowed.
  std::function<void(QTime)> on_change;
  // The time as a fraction of a day.
  double DayFraction() const;
  void SetDayFraction(double value);
};

// A click leaves the caret within a section's digits, where the widget
// library takes a typed digit as one more and refuses it ("5:38" into the
// hour 08 gave 08:38). The first digit typed into a section replaces it.
class TKELMDateTimeEdit : public QDateTimeEdit {
  Q_OBJECT
 public:
  explicit TKELMDateTimeEdit(QWidget* parent = nullptr) : QDateTimeEdit(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  // The section digits were last typed into; none after a click or a key
  // that is no digit.
  Section typed_ = NoSection;
  bool moved_on_ = false;  // the last digit filled its section
};

}  // namespace kelm
