#include "app/program/status_bar_panels.h"

#include <QLabel>
#include <QSizeGrip>
#include <QStatusBar>

namespace kelm {

void SaveStatusBarPanels(QStatusBar* bar, TSavedStatusBarPanels& list) {
  if (list.saved()) RestoreStatusBarPanels(bar, list);
  bar->clearMessage();  // a shown message hides the panels for a while: they count as shown
  for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // The size grip is the bar's own, not a panel.
    if (qobject_cast<QSizeGrip*>(w) || w->isHidden()) continue;
    list.panels.emplace_back(w);
    w->hide();
  }
  auto* hint = new QLabel(bar);
  hint->setObjectName("MenuHintPanel");
  bar->addWidget(hint, 1);
  hint->show();
  list.hint_panel = hint;
}

void RestoreStatusBarPanels(QStatusBar* bar, TSavedStatusBarPanels& list) {
  bar->clearMessage();  // the last menu hint goes with the menu
  if (list.hint_panel) {
    bar->removeWidget(list.hint_panel);
    delete list.hint_panel.data();
  }
  for (const QPointer<QWidget>& w : list.panels)
    if (w) w->show();
  list.panels.clear();
}

}  // namespace kelm
