// The status bar while a menu is open: its panels are put aside and one
// panel as wide as the bar takes their place, so that menu hints (the
// actions' status tips) run across the whole bar; closing the menu brings
// the panels back.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

class QStatusBar;

namespace kelm {

struct TSavedStatusBarPanels {
  std::vector<QPointer<QWidget>> panels;  // the panels that were shown
  QPointer<QWidget> hint_panel;           // the single panel meanwhile
  bool saved() const { return hint_panel != nullptr; }
};

// Panels still saved in the list are restored first.
void SaveStatusBarPanels(QStatusBar* bar, TSavedStatusBarPanels& list);
void RestoreStatusBarPanels(QStatusBar* bar, TSavedStatusBarPanels& list);

}  // namespace kelm
