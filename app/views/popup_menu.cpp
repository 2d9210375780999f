/*
 * Runs a popup menu modally while an event filter hands most keystrokes to a linked combo box. The
 * filter object lives on the stack of ShowXPPopupMenu, so it watches the menu for just as long as
 * exec runs.
 */
#include "app/views/popup_menu.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

namespace kelm {

TKELMActionPopupMenu::TKELMActionPopupMenu(QMenu& menu, QComboBox* combo) : menu_(menu), combo_(combo) {
  menu_.installEventFilter(this);
}

bool TKELMActionPopupMenu::eventFilter(QObject* watched, QEvent* event) {
  // While sendEvent runs, passing_ is set, so a key that comes back to the menu is not passed on a
  // second time.
  if (watched != &menu_ || !combo_ || passing_) return false;
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape:
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Up: case Qt::Key_Down:
      return false;
    default:
      break;
  }
  QWidget* edit = combo_->lineEdit() ? static_cast<QWidget*>(combo_->lineEdit()) : combo_;
  QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                 static_cast<ushort>(key->count()));
  passing_ = true;
  QApplication::sendEvent(edit, &copy);
  passing_ = false;
  // A character ends the menu: the user goes on typing the query.
  if (key->type() == QEvent::KeyPress && !key->text().isEmpty() && key->text().at(0).isPrint()) menu_.close();
  // Returning true keeps the menu from also acting on the key.
  return true;
}

QAction* ShowXPPopupMenu(QMenu& menu, QPoint at, QComboBox* combo) {
  TKELMActionPopupMenu popup(menu, combo);
  return menu.exec(at);
}

}  // namespace kelm
