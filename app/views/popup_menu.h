// ShowXPPopupMenu: shows a popup menu at a screen point and runs it until it
// closes. With a combo box linked, typing goes on to the combo box's edit
// while the menu is open (a typed character also closes the menu); Enter,
// Escape, Page Up, Page Down, Up and Down stay with the menu.
#pragma once

#include <QObject>
#include <QPoint>

class QAction;
class QComboBox;
class QMenu;

namespace kelm {

class TKELMActionPopupMenu : public QObject {
  Q_OBJECT
 public:
  TKELMActionPopupMenu(QMenu& menu, QComboBox* combo);
  QComboBox* combo() const { return combo_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMenu& menu_;
  QComboBox* combo_;
  bool passing_ = false;  // a key event being passed on
};

// The chosen action (its trigger has run), or null when none was chosen.
QAction* ShowXPPopupMenu(QMenu& menu, QPoint at, QComboBox* combo = nullptr);

}  // namespace kelm
