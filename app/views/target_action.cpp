#include "app/views/target_action.h"

#include <QApplication>
#include <QWidget>
#include <stdexcept>

namespace kelm {

namespace {

// The focused control: the application's, or while no window of the
// program is active (no window manager, another program's window in front)
// the one that has the focus in the action's own window.
QWidget* FocusTarget(const QAction& action) {
  if (QWidget* focus = QApplication::focusWidget()) return focus;
  auto* owner = qobject_cast<QWidget*>(action.parent());
  return owner ? owner->window()->focusWidget() : nullptr;
}

}  // namespace

TTargetAction::TTargetAction(const QString& text, QObject* parent) : QAction(text, parent) {
  connect(this, &QAction::triggered, this, [this] {
    QWidget* focus = FocusTarget(*this);
    if (focus && HandlesTarget(focus)) ExecuteTarget(focus);
  });
}

bool TTargetAction::HandlesTarget(QObject* target) {
  bool handle = false;
  if (OnCanHandleTarget) OnCanHandleTarget(*this, target, handle);
  return handle;
}

void TTargetAction::UpdateTarget(QObject* target) {
  if (OnUpdateTarget) OnUpdateTarget(*this, target);
}

void TTargetAction::ExecuteTarget(QObject* target) {
  if (OnExecuteTarget) OnExecuteTarget(*this, target);
}

QWidget* TTargetAction::TargetControl(QObject* target) {
  auto* widget = qobject_cast<QWidget*>(target);
  if (!widget) throw std::invalid_argument("The action's target is not a control");
  return widget;
}

void TTargetAction::UpdateFromFocus() {
  QWidget* focus = FocusTarget(*this);
  const bool handles = focus && HandlesTarget(focus);
  setEnabled(handles);
  if (handles) UpdateTarget(focus);
}

}  // namespace kelm
