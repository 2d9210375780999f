// TTargetAction: an Edit command (Undo, Cut, Copy, Paste) whose handling of
// the focused control is left to its events. Without OnCanHandleTarget it
// handles no target.
#pragma once

#include <QAction>
#include <functional>

class QWidget;

namespace kelm {

class TTargetAction : public QAction {
  Q_OBJECT
 public:
  explicit TTargetAction(const QString& text = QString(), QObject* parent = nullptr);

  std::function<void(TTargetAction& sender, QObject* target, bool& handle)> OnCanHandleTarget;
  std::function<void(TTargetAction& sender, QObject* target)> OnUpdateTarget;
  std::function<void(TTargetAction& sender, QObject* target)> OnExecuteTarget;

  bool HandlesTarget(QObject* target);
  void UpdateTarget(QObject* target);
  void ExecuteTarget(QObject* target);
  // The target as a widget; throws std::invalid_argument when it is none.
  static QWidget* TargetControl(QObject* target);

  // The focused widget (of the action's window when no window is active) is
  // the target: enables the action by HandlesTarget
  // and runs the update event (the class library's idle update).
  void UpdateFromFocus();
  // Triggering runs the execute event on the focused widget.
};

}  // namespace kelm
