#include "app/views/target_action.h"

#include <QApplication>
#include <QWidget>
#include <stdexcept>

namespace kelm {

TTargetAction::TTargetAction(const QString& text, QObject* parent) : QAction(text, parent) {
  connect(this, &QAction::triggered, this, [this] {
    QWidget* focus = QApplication::focusWidget();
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
  QWidget* focus = QApplication::focusWidget();
  const bool handles = focus && HandlesTarget(focus);
  setEnabled(handles);
  if (handles) UpdateTarget(focus);
}

}  // namespace kelm
