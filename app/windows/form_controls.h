// Two controls that mend the keyboard and notification handling of the
// widget library for the program's forms: the index box of the main window,
// whose typed keys reach the box's own key handling (and so the form's)
// first, and the time picker of the Options dialog, whose change handling
// never lets an exception out.
#pragma once

#include <QComboBox>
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

}  // namespace kelm
