// The query box's completion: TCustomAutoComplete watches an edit and, after
// each printable key, shows the matching candidates in a floating list
// (TCustomAutoCompleteWindow) under the edit; the keyboard, the wheel and the
// mouse drive the list. TAutoCompleteComboBox is an editable combo box whose
// drop-down items are the candidates, with a history kept in the settings
// store as a count and numbered values. TAutoHook hides open lists when the
// user presses a mouse button elsewhere in the program.
#pragma once

#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/registry/registry.h"


class QScrollBar;

namespace kelm {

enum TAutoCompleteCompareType { acAnyWhere, acStartsWith, acCustom, acProvide };

class TCustomAutoComplete;

class TCustomAutoCompleteWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TCustomAutoCompleteWindow(TCustomAutoComplete& owner);
  ~TCustomAutoCompleteWindow() override;

  QStringList& Matches() { return matches_; }
  int Selected() const { return selected_; }
  void SetSelected(int row);  // only inside 0 .. rows - 1; keeps it in view
  void ClearSelection() { selected_ = -1; }
  int TopRow() const { return top_; }
  int VisibleRows() const;
  bool GripAtTop() const { return grip_top_; }
  void SetGripAtTop(bool top) { grip_top_ = top; }
  QRect GripRect() const;
  void UpdateScrollBar();
  int RowAt(QPoint p) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  TCustomAutoComplete& owner_;
  QStringList matches_;
  int selected_ = -1;
  int top_ = 0;
  bool grip_top_ = false;
  QScrollBar* scroll_;
  bool resizing_ = false;
  QPoint resize_from_;
  QRect resize_start_;
};

class TCustomAutoComplete : public QObject {
  Q_OBJECT
 public:
  explicit TCustomAutoComplete(QObject* parent = nullptr);
  ~TCustomAutoComplete() override;

  // Kept sorted without regard to case, without duplicates.
  const QStringList& Items() const { return items_; }
  void SetItems(const QStringList& items);
  TAutoCompleteCompareType CompareType = acAnyWhere;
  std::function<void(const QString& text, const QString& item, bool& match)> OnCompare;
  std::function<void(const QString& text, QStringList& matches)> OnGetMatches;
  std::function<void()> BeforeShow;
  QLineEdit* Control() const { return control_; }
  void SetControl(QLineEdit* edit);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  int ItemHeight;
  int DropHeight = 8;
  QFont Font;
  int MaxItems = -1;  // kept, limits nothing
  const QString& TypedText() const { return typed_; }

  void ShowMatches(bool all);
  void HideWindow();
  bool ListVisible() const;
  TCustomAutoCompleteWindow* Window() const { return window_; }
  // Puts a text into the edit as if typed: caret and selection at its end.
  void PutText(const QString& text);
  void Choose(int row);
  // Keys that reach the list window itself are handled as the edit's.
  bool KeyDown(QKeyEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void KeyUp(QKeyEvent* event);
  TCustomAutoCompleteWindow& EnsureWindow();

  QStringList items_;
  QPointer<QLineEdit> control_;
  bool enabled_ = true;
  QString typed_;
  TCustomAutoCompleteWindow* window_ = nullptr;
};

using TAutoComplete = TCustomAutoComplete;

// Hides every registered list whose rectangle does not hold a mouse press.
class TAutoHook : public QObject {
 public:
  static TAutoHook& Instance();
  void Register(TCustomAutoCompleteWindow* window);
  void Unregister(TCustomAutoCompleteWindow* window);
  int Registered() const { return static_cast<int>(windows_.size()); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<TCustomAutoCompleteWindow*> windows_;
  bool installed_ = false;
};

class TAutoCompleteComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TAutoCompleteComboBox(QWidget* parent = nullptr);

  TAutoCompleteCompareType CompareType() const { return completion_.CompareType; }
  void SetCompareType(TAutoCompleteCompareType type) { completion_.CompareType = type; }
  TCustomAutoComplete& Completion() { return completion_; }
  void LoadHistory(plat::RegRoot root, const std::string& key, const std::string& prefix);
  void SaveHistory(plat::RegRoot root, const std::string& key, int most, const std::string& prefix) const;
  void HideCompletionList() { completion_.HideWindow(); }

 private:
  TCustomAutoComplete completion_;
};

}  // namespace kelm
