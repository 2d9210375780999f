// The message viewer: one result message of the main window's search in a
// window of its own, with its hits, stepping through results and hits,
// find, print, forward and open in the mail program. The document view and
// the search come through small interfaces, so the window works with any
// view that offers these operations.
#pragma once

#include <QDialog>
#include <QFont>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "app/program/status_bar_panels.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace kelm {

class IKELMDocument;
class TKELMSearch;

// The search the viewer follows.
class IViewerSearch {
 public:
  virtual ~IViewerSearch() = default;
  virtual int32_t DocumentCount() = 0;
  // The main window's list and preview follow.
  virtual void SetCurrentDocument(int32_t row) = 0;
  virtual std::shared_ptr<IKELMDocument> GetDocument(int32_t row) = 0;
};
// The viewer search over the search component.
std::unique_ptr<IViewerSearch> ViewerSearchOf(TKELMSearch& search);

// The document view the viewer shows.
class IDocViewPane {
 public:
  virtual ~IDocViewPane() = default;
  virtual QWidget* Widget() = 0;
  // Shows a row of the search; calls on_document_loading(row) as it loads.
  virtual void SetDocument(int32_t row) = 0;
  virtual std::shared_ptr<IKELMDocument> Document() = 0;
  virtual bool FindText(const QString& text, bool down, bool match_case, bool whole_word) = 0;
  virtual void SelectAll() = 0;
  virtual void CopyToClipboard() = 0;
  virtual void GoToNextHit(bool skip_visible) = 0;
  virtual void GoToPreviousHit(bool skip_visible) = 0;
  virtual bool CanGoToHit(bool forward) = 0;
  virtual QFont ViewFont() const = 0;
  virtual void SetViewFont(const QFont& font) = 0;
  virtual QColor HighlightColor() const = 0;
  virtual void SetHighlightColor(QColor colour) = 0;
  std::function<void(int32_t row)> on_document_loading;
  // The shown document or its scroll position changed (what is in view).
  std::function<void()> on_view_changed;
};

// The find dialog: text, match case, whole word, direction.
class TFindDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TFindDialog(QWidget* parent = nullptr);
  QString FindText() const;
  void SetFindText(const QString& text);
  bool MatchCase() const;
  bool WholeWord() const;
  bool Down() const;
  std::function<void()> on_find;

  QLineEdit* edit = nullptr;
  QCheckBox *match_case = nullptr, *whole_word = nullptr;
  QRadioButton *up = nullptr, *down = nullptr;
};

class TDocumentForm : public QMainWindow {
  Q_OBJECT
 public:
  TDocumentForm(std::unique_ptr<IDocViewPane> view, QWidget* parent = nullptr);
  ~TDocumentForm() override;

  // Takes the main preview's font and hit colour, shows the row, restores
  // the placement (centred without one) and shows the window.
  void ShowDocument(std::shared_ptr<IViewerSearch> search, int32_t row, const QFont& font,
                    QColor hit_colour);
  void SetCurrentDocument(int32_t row);
  void UpdateStatusBar();
  void FindText();
  void SetMenuMode(bool open);
  int32_t shown_row() const { return row_; }
  IDocViewPane& view() { return *view_; }
  TFindDialog* FindDialog = nullptr;
  QLabel* panels[3] = {};
  // What the last "Cannot find" box said (also shown to the user).
  QString last_message;
  // Shows a message through show_message and keeps it in last_message.
  void Tell(const QString& text);
  // Replaces the message box in tests.
  std::function<void(const QString&)> show_message;
  // The main window's print switch (highlights on when unset); the help
  // (the program's help page unless replaced).
  std::function<bool()> print_highlights;
  std::function<void()> on_help;

  QAction *ActivateAction, *PrintAction, *ActionSend, *ExitAction, *CopyTargetAction,
      *CutTargetAction, *PasteTargetAction, *FindAction, *FindNextAction, *SelectAllAction,
      *NextDocumentAction, *PreviousDocumentAction, *NextHitAction, *PreviousHitAction, *HelpAction;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void DocumentLoading(int32_t row);
  void UpdateActions();
  void StatusBarResize();
  bool IsOutlookDocument();

  std::unique_ptr<IDocViewPane> view_;
  std::shared_ptr<IViewerSearch> search_;
  int32_t row_ = -1;
  TSavedStatusBarPanels saved_panels_;  // while a menu is open
};

}  // namespace kelm
