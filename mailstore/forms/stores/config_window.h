// The drop bar's configuration window "Knowledge Drophold Configuration": the
// list of stores, ordered and indented here, added, edited and deleted with
// their files, and whether the drop bar starts when the user logs in. It works
// on the store table directly; OK saves the table, Cancel reloads it.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QListWidget;
class QPushButton;
class QToolButton;

namespace kelm::forms {

class TConfigEdit;

class TConfigWindow : public QDialog {
 public:
  // Made once when the bar starts: reads the start-up setting then.
  explicit TConfigWindow(QWidget* owner);
  ~TConfigWindow() override;

  // Fills Catlist from the store table, keeping its scroll position and
  // selection; UpdateListButtons.
  void RefreshStoreList();
  void UpdateListButtons();

  void AddClick();
  void ChangeClick();
  void CatlistDblClick();
  void DeleteClick();
  void bUpClick();
  void bdownClick();
  void bRightClick();
  void bLeftClick();
  void okClick();
  void CancelClick();

  // Closing the window any way but OK reloads the table.
  void reject() override;

  // The store editor this window uses.
  TConfigEdit* Editor() const { return editor_; }

  QListWidget* Catlist;
  QPushButton* Add;
  QPushButton* Change;
  QPushButton* Delete;
  QToolButton* bUp;
  QToolButton* bdown;
  QToolButton* bLeft;
  QToolButton* bRight;
  QCheckBox* cb_startup;
  QPushButton* btn_OK;
  QPushButton* btn_Cancel;

 private:
  // The selected store (1-based), 0 when none.
  int Selected() const;
  void Select(int store);
  void MoveSelected(int by);

  TConfigEdit* editor_;
};

// The list refreshed and the window shown modally (RunModal); the dialog's
// result.
int ShowConfigWindow(TConfigWindow* window);

}  // namespace kelm::forms
